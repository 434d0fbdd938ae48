#!/usr/bin/python3
"""Writes a tiny stand-in voice folder for the speech engine's tests.

The four graphs declare the real input and output names and use them
trivially, so every expected value is exact in 32-bit floats:
  duration = n / 64 (n = text length), text_emb = text_mask,
  denoised_latent = noisy_latent * 0 + current_step + 1 (8 after 8 steps),
  wav_tts = reshape(latent, [1, -1]) * 0.1.

The variant "realistic" has the real voice's sizes instead, for the
benchmark: 44,100 samples per second, 144 latent channels (latent_dim 24 x
chunk_compress_factor 6), 3,072 samples per latent frame, a text embedding
of 256 channels and style tensors of [1, 50, 256] and [1, 8, 16]. Its
duration is n / 16 s (about the pace of real speech), its vocoder stretches
the channels' mean of each latent frame over that frame's 3,072 samples, so
every sample is again 0.8. Adding "slow" makes its vocoder count through a
long loop first (a sequential one, so more cores do not shorten it), for a
synthesis that takes as long as a real voice's.

usage: make_stand_in_voice.py FOLDER [VARIANT...]
variants: duration-negative, duration-nan, duration-empty,
          vocoder-renamed-output, vocoder-int64-output, realistic [slow]
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

F = TensorProto.FLOAT
I64 = TensorProto.INT64


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name + "_value"))


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


# The sizes of the real voice, for the "realistic" variant.
REAL_SAMPLE_RATE = 44100
REAL_BASE_CHUNK = 512
REAL_COMPRESS = 6
REAL_LATENT_DIM = 24
REAL_TEXT_CHANNELS = 256


def duration_predictor(variant, seconds_per_char=2.0 ** -6):
    inputs = [
        helper.make_tensor_value_info("text_ids", I64, [1, "n"]),
        helper.make_tensor_value_info("style_dp", F, ["a", "b", "c"]),
        helper.make_tensor_value_info("text_mask", F, [1, 1, "n"]),
    ]
    if variant == "duration-negative":
        nodes = [const("duration", np.array([-1.0], dtype=np.float32))]
        out = helper.make_tensor_value_info("duration", F, [1])
    elif variant == "duration-nan":
        nodes = [const("duration", np.array([np.nan], dtype=np.float32))]
        out = helper.make_tensor_value_info("duration", F, [1])
    elif variant == "duration-empty":
        nodes = [const("duration", np.zeros([0], dtype=np.float32))]
        out = helper.make_tensor_value_info("duration", F, [0])
    else:
        nodes = [
            helper.make_node("Shape", ["text_ids"], ["shape"]),
            const("one", np.array([1], dtype=np.int64)),
            helper.make_node("Gather", ["shape", "one"], ["n"], axis=0),
            helper.make_node("Cast", ["n"], ["nf"], to=F),
            const("scale", np.array([seconds_per_char], dtype=np.float32)),
            helper.make_node("Mul", ["nf", "scale"], ["duration"]),
        ]
        out = helper.make_tensor_value_info("duration", F, [1])
    return helper.make_graph(nodes, "duration_predictor", inputs, [out])


def text_encoder(channels=1):
    inputs = [
        helper.make_tensor_value_info("text_ids", I64, [1, "n"]),
        helper.make_tensor_value_info("style_ttl", F, ["a", "b", "c"]),
        helper.make_tensor_value_info("text_mask", F, [1, 1, "n"]),
    ]
    if channels == 1:
        nodes = [helper.make_node("Identity", ["text_mask"], ["text_emb"])]
    else:
        nodes = [
            const("channels", np.array([1, channels, 1], dtype=np.int64)),
            helper.make_node("Expand", ["text_mask", "channels"], ["text_emb"]),
        ]
    out = helper.make_tensor_value_info("text_emb", F, [1, channels, "n"])
    return helper.make_graph(nodes, "text_encoder", inputs, [out])


def vector_estimator():
    inputs = [
        helper.make_tensor_value_info("noisy_latent", F, [1, "c", "l"]),
        helper.make_tensor_value_info("text_emb", F, [1, "e", "n"]),
        helper.make_tensor_value_info("style_ttl", F, ["a", "b", "d"]),
        helper.make_tensor_value_info("latent_mask", F, [1, 1, "l"]),
        helper.make_tensor_value_info("text_mask", F, [1, 1, "n"]),
        helper.make_tensor_value_info("current_step", F, [1]),
        helper.make_tensor_value_info("total_step", F, [1]),
    ]
    nodes = [
        const("zero", np.array([0.0], dtype=np.float32)),
        const("one", np.array([1.0], dtype=np.float32)),
        helper.make_node("Mul", ["noisy_latent", "zero"], ["cleared"]),
        helper.make_node("Add", ["cleared", "current_step"], ["stepped"]),
        helper.make_node("Add", ["stepped", "one"], ["denoised_latent"]),
    ]
    out = helper.make_tensor_value_info("denoised_latent", F, [1, "c", "l"])
    return helper.make_graph(nodes, "vector_estimator", inputs, [out])


def vocoder(variant):
    inputs = [helper.make_tensor_value_info("latent", F, [1, "c", "l"])]
    name = "wav" if variant == "vocoder-renamed-output" else "wav_tts"
    nodes = [
        const("flat", np.array([1, -1], dtype=np.int64)),
        helper.make_node("Reshape", ["latent", "flat"], ["samples"]),
        const("gain", np.array([0.1], dtype=np.float32)),
    ]
    if variant == "vocoder-int64-output":
        nodes.append(helper.make_node("Mul", ["samples", "gain"], ["scaled"]))
        nodes.append(helper.make_node("Cast", ["scaled"], [name], to=I64))
        out = helper.make_tensor_value_info(name, I64, [1, "s"])
    else:
        nodes.append(helper.make_node("Mul", ["samples", "gain"], [name]))
        out = helper.make_tensor_value_info(name, F, [1, "s"])
    return helper.make_graph(nodes, "vocoder", inputs, [out])


# Loop turns of the "slow" vocoder: about a third of a second where the benchmark was made.
SLOW_LOOP_TURNS = 400000


def counting_loop(turns, start, result):
    """Nodes counting `turns` times from the scalar `start` into `result`, one turn after the other."""
    body = helper.make_graph(
        [helper.make_node("Identity", ["cond_in"], ["cond_out"]),
         const("step", np.array(1.0, dtype=np.float32)),
         helper.make_node("Add", ["count_in", "step"], ["count_out"])],
        "count",
        [helper.make_tensor_value_info("turn", I64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info("count_in", F, [])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("count_out", F, [])],
    )
    return [
        const("turns", np.array(turns, dtype=np.int64)),
        const("go_on", np.array(True)),
        helper.make_node("Loop", ["turns", "go_on", start], [result], body=body),
    ]


def realistic_vocoder(slow=False):
    # [1, C, L] -> mean over C -> [1, L, 1] -> [1, L, 3072] -> [1, L * 3072]
    inputs = [helper.make_tensor_value_info("latent", F, [1, "c", "l"])]
    frame = REAL_BASE_CHUNK * REAL_COMPRESS
    nodes = []
    latent = "latent"
    if slow:
        # The count starts from the latent (times 0), so it cannot be worked out ahead, and ends in it (times 0 again).
        nodes += [
            helper.make_node("ReduceSum", ["latent"], ["total"], keepdims=0),
            const("nothing", np.array(0.0, dtype=np.float32)),
            helper.make_node("Mul", ["total", "nothing"], ["start"]),
            *counting_loop(SLOW_LOOP_TURNS, "start", "counted"),
            helper.make_node("Mul", ["counted", "nothing"], ["no_change"]),
            helper.make_node("Add", ["latent", "no_change"], ["counted_latent"]),
        ]
        latent = "counted_latent"
    nodes += [
        helper.make_node("ReduceMean", [latent], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Transpose", ["mean"], ["frames"], perm=[0, 2, 1]),
        const("frame", np.array([1, 1, frame], dtype=np.int64)),
        helper.make_node("Expand", ["frames", "frame"], ["stretched"]),
        const("flat", np.array([1, -1], dtype=np.int64)),
        helper.make_node("Reshape", ["stretched", "flat"], ["samples"]),
        const("gain", np.array([0.1], dtype=np.float32)),
        helper.make_node("Mul", ["samples", "gain"], ["wav_tts"]),
    ]
    out = helper.make_tensor_value_info("wav_tts", F, [1, "s"])
    return helper.make_graph(nodes, "vocoder", inputs, [out])


def style_component(dims, scale):
    count = dims[0] * dims[1] * dims[2]
    values = (np.arange(count, dtype=np.float32) % 97) * scale
    return {"dims": dims, "data": values.reshape(dims).tolist()}


def write_realistic(folder, slow=False):
    save(duration_predictor("", 2.0 ** -4), os.path.join(folder, "duration_predictor.onnx"))
    save(text_encoder(REAL_TEXT_CHANNELS), os.path.join(folder, "text_encoder.onnx"))
    save(vector_estimator(), os.path.join(folder, "vector_estimator.onnx"))
    save(realistic_vocoder(slow), os.path.join(folder, "vocoder.onnx"))
    with open(os.path.join(folder, "tts.json"), "w") as f:
        json.dump({"ae": {"sample_rate": REAL_SAMPLE_RATE, "base_chunk_size": REAL_BASE_CHUNK},
                   "ttl": {"chunk_compress_factor": REAL_COMPRESS, "latent_dim": REAL_LATENT_DIM}}, f)
    with open(os.path.join(folder, "unicode_indexer.json"), "w") as f:
        json.dump([i % 200 for i in range(65536)], f)
    with open(os.path.join(folder, "F1.json"), "w") as f:
        json.dump({"style_ttl": style_component([1, 50, 256], 0.01),
                   "style_dp": style_component([1, 8, 16], 0.01)}, f)


def main():
    folder = sys.argv[1]
    variants = set(sys.argv[2:])
    os.makedirs(folder, exist_ok=True)
    if "realistic" in variants:
        write_realistic(folder, "slow" in variants)
        return
    dur = next((v for v in variants if v.startswith("duration-")), "")
    voc = next((v for v in variants if v.startswith("vocoder-")), "")
    save(duration_predictor(dur), os.path.join(folder, "duration_predictor.onnx"))
    save(text_encoder(), os.path.join(folder, "text_encoder.onnx"))
    save(vector_estimator(), os.path.join(folder, "vector_estimator.onnx"))
    save(vocoder(voc), os.path.join(folder, "vocoder.onnx"))
    with open(os.path.join(folder, "tts.json"), "w") as f:
        json.dump({"ae": {"sample_rate": 1024, "base_chunk_size": 8},
                   "ttl": {"chunk_compress_factor": 2, "latent_dim": 4}}, f)
    # Short on purpose: Hangul jamo and most letters map to -1.
    with open(os.path.join(folder, "unicode_indexer.json"), "w") as f:
        json.dump(list(range(200)), f)
    with open(os.path.join(folder, "F1.json"), "w") as f:
        json.dump({"style_ttl": {"dims": [1, 2, 4], "data": [[[0.1, 0.2, 0.3, 0.4], [0.5, 0.6, 0.7, 0.8]]]},
                   "style_dp": {"dims": [1, 1, 4], "data": [[[0.25, 0.5, 0.75, 1.0]]]}}, f)


if __name__ == "__main__":
    main()

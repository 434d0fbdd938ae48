// A thin layer over the ONNX Runtime C API: one process-wide environment,
// sessions with default options, owning tensors, runs by name and float
// outputs. Every failure is a text (the runtime's message).
#pragma once

#include <onnxruntime_c_api.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pubcore/result.h"

namespace brindal::supertonic {

struct SessionDeleter {
    void operator()(OrtSession* s) const;
};
struct ValueDeleter {
    void operator()(OrtValue* v) const;
};
struct RunOptionsDeleter {
    void operator()(OrtRunOptions* o) const;
};
using SessionPtr = std::unique_ptr<OrtSession, SessionDeleter>;
using ValuePtr = std::unique_ptr<OrtValue, ValueDeleter>;
using RunOptionsPtr = std::unique_ptr<OrtRunOptions, RunOptionsDeleter>;

// Run options with the runtime's defaults. Errors: the runtime's text.
pubcore::Result<RunOptionsPtr> create_run_options();

// Makes every run under way with these options, and every later one, end
// as soon as it can with an error. Safe from any thread.
void terminate_runs(OrtRunOptions* options);

// Builds a CPU session from a model file with default session options.
// Errors: the runtime's text (options) or "{file name}: {runtime text}".
pubcore::Result<SessionPtr> create_session(const std::filesystem::path& model);

// Tensors that own a copy of their data. Errors: "{name}: {runtime text}".
pubcore::Result<ValuePtr> tensor_f32(const std::string& name, const std::vector<int64_t>& shape,
                                     const std::vector<float>& data);

// A float tensor whose values the caller writes in place (noise, masks), so
// they are never built elsewhere and copied in.
struct WritableTensor {
    ValuePtr value;
    float* data = nullptr;
    size_t count = 0;
};
pubcore::Result<WritableTensor> new_tensor_f32(const std::string& name, const std::vector<int64_t>& shape);
pubcore::Result<ValuePtr> filled_tensor_f32(const std::string& name, const std::vector<int64_t>& shape,
                                            float value);
pubcore::Result<ValuePtr> tensor_i64(const std::string& name, const std::vector<int64_t>& shape,
                                     const std::vector<int64_t>& data);

struct NamedInput {
    const char* name;
    const OrtValue* value;
};

struct Outputs {
    std::vector<std::string> names;
    std::vector<ValuePtr> values;
};

// Runs the session on the inputs and fetches every output it declares,
// with the given run options (the defaults when none). Errors: "{model}:
// {runtime text}". The time spent inside the runtime is added to *ort_time
// when given.
pubcore::Result<Outputs> run(OrtSession* session, const std::string& model,
                             const std::vector<NamedInput>& inputs,
                             std::chrono::nanoseconds* ort_time = nullptr, OrtRunOptions* options = nullptr);

// A float output seen where it lies: the runtime's own buffer, valid while
// the Outputs live. Its value can be fed to the next run as it is.
struct FloatView {
    std::vector<int64_t> shape;
    const float* data = nullptr;
    size_t count = 0;
    const OrtValue* value = nullptr;
};

// The named output as 32-bit floats. Errors: "{name}: {why}".
pubcore::Result<FloatView> float_output(const Outputs& outputs, const std::string& name);

}  // namespace brindal::supertonic

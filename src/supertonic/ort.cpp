/*
 * Wraps the ONNX Runtime C API: sessions, run options, tensors, model runs and reading a float
 * output. Every OrtStatus goes through take, which turns it into a message and releases it, so
 * each function answers an error prefixed with the tensor, model or file name instead. The API
 * table and the environment are made once per process. Tensors come from the runtime's default
 * allocator and are filled through their data pointer; run asks for every output the session has,
 * and float_output finds one by name and checks that it holds float32.
 */
#include "supertonic/ort.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace brindal::supertonic {

namespace {

const OrtApi& api() {
    // A function-local static: the API table is fetched once, on first use.
    static const OrtApi* a = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return *a;
}

// Answers the status's message and releases it; empty for success.
std::string take(OrtStatus* status) {
    if (!status) return {};
    std::string text = api().GetErrorMessage(status);
    api().ReleaseStatus(status);
    // Callers read an empty message as success, so a failure without text still gets one.
    if (text.empty()) text = "unknown ONNX Runtime error";
    return text;
}

pubcore::Result<OrtEnv*> env() {
    static std::once_flag once;
    static OrtEnv* e = nullptr;
    static std::string error;
    // call_once creates the environment once per process; a failure is remembered and every later
    // call answers it without trying again.
    std::call_once(once, [] {
        error = take(api().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "brindalvoke", &e));
    });
    if (!error.empty()) return pubcore::fail(error);
    return e;
}

size_t element_count(const std::vector<int64_t>& shape) {
    size_t n = 1;
    // Negative dimensions count as 0 and an empty shape gives 1: {1, 144, 35} has 5040 elements,
    // {} has one.
    for (auto d : shape) n *= static_cast<size_t>(d < 0 ? 0 : d);
    return n;
}

pubcore::Result<ValuePtr> empty_tensor(const std::string& name, const std::vector<int64_t>& shape,
                                       ONNXTensorElementDataType type, void** data) {
    OrtAllocator* allocator = nullptr;
    if (auto e = take(api().GetAllocatorWithDefaultOptions(&allocator)); !e.empty())
        return pubcore::fail(name + ": " + e);
    OrtValue* value = nullptr;
    if (auto e = take(api().CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), type, &value));
        !e.empty())
        return pubcore::fail(name + ": " + e);
    // Owned before the data pointer is asked for, so a failure there still releases the tensor.
    ValuePtr owned(value);
    *data = nullptr;
    // A tensor without elements gets no data pointer; *data stays null.
    if (element_count(shape) > 0) {
        if (auto e = take(api().GetTensorMutableData(value, data)); !e.empty())
            return pubcore::fail(name + ": " + e);
    }
    return owned;
}

template <class T>
pubcore::Result<ValuePtr> make_tensor(const std::string& name, const std::vector<int64_t>& shape,
                                      const std::vector<T>& data, ONNXTensorElementDataType type) {
    // A shape of {1, 3} given two values is refused before any tensor is made.
    if (element_count(shape) != data.size())
        return pubcore::fail(name + ": tensor shape does not match its " +
                             std::to_string(data.size()) + " values");
    void* p = nullptr;
    auto value = empty_tensor(name, shape, type, &p);
    // Copies only when the tensor was made and there is data; the size is in bytes, count times
    // sizeof(T).
    if (value && !data.empty()) std::memcpy(p, data.data(), data.size() * sizeof(T));
    return value;
}

std::string element_type_name(ONNXTensorElementDataType t) {
    switch (t) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "float64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
        default: return "element type " + std::to_string(static_cast<int>(t));
    }
}

}  // namespace

void SessionDeleter::operator()(OrtSession* s) const { api().ReleaseSession(s); }
void ValueDeleter::operator()(OrtValue* v) const { api().ReleaseValue(v); }
void RunOptionsDeleter::operator()(OrtRunOptions* o) const { api().ReleaseRunOptions(o); }

pubcore::Result<RunOptionsPtr> create_run_options() {
    OrtRunOptions* options = nullptr;
    if (auto e = take(api().CreateRunOptions(&options)); !e.empty()) return pubcore::fail(e);
    return RunOptionsPtr(options);
}

void terminate_runs(OrtRunOptions* options) {
    // A null options pointer is ignored; the status is released and its message dropped.
    if (options) take(api().RunOptionsSetTerminate(options));
}

pubcore::Result<SessionPtr> create_session(const std::filesystem::path& model) {
    auto e = env();
    if (!e) return pubcore::fail(e.error());
    OrtSessionOptions* options = nullptr;
    if (auto err = take(api().CreateSessionOptions(&options)); !err.empty()) return pubcore::fail(err);
    OrtSession* session = nullptr;
    std::string err = take(api().CreateSession(*e, model.c_str(), options, &session));
    // Released whether or not the session was made; a failure names the model file.
    api().ReleaseSessionOptions(options);
    if (!err.empty()) return pubcore::fail(model.filename().string() + ": " + err);
    return SessionPtr(session);
}

pubcore::Result<ValuePtr> tensor_f32(const std::string& name, const std::vector<int64_t>& shape,
                                     const std::vector<float>& data) {
    return make_tensor(name, shape, data, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

pubcore::Result<WritableTensor> new_tensor_f32(const std::string& name, const std::vector<int64_t>& shape) {
    void* p = nullptr;
    auto value = empty_tensor(name, shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &p);
    if (!value) return pubcore::fail(value.error());
    // count comes from the shape: 0 when the shape has a zero or negative dimension.
    return WritableTensor{std::move(*value), static_cast<float*>(p), element_count(shape)};
}

pubcore::Result<ValuePtr> filled_tensor_f32(const std::string& name, const std::vector<int64_t>& shape,
                                            float value) {
    auto t = new_tensor_f32(name, shape);
    if (!t) return pubcore::fail(t.error());
    // A zero-element tensor has a null data pointer and count 0, so nothing is written.
    std::fill(t->data, t->data + t->count, value);
    return std::move(t->value);
}

pubcore::Result<ValuePtr> tensor_i64(const std::string& name, const std::vector<int64_t>& shape,
                                     const std::vector<int64_t>& data) {
    return make_tensor(name, shape, data, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

pubcore::Result<Outputs> run(OrtSession* session, const std::string& model,
                             const std::vector<NamedInput>& inputs, std::chrono::nanoseconds* ort_time,
                             OrtRunOptions* options) {
    auto started = std::chrono::steady_clock::now();
    // Adds the time since started to *ort_time on every way out, failures included.
    auto account = [&] {
        if (ort_time) *ort_time += std::chrono::steady_clock::now() - started;
    };
    Outputs out;
    OrtAllocator* allocator = nullptr;
    if (auto e = take(api().GetAllocatorWithDefaultOptions(&allocator)); !e.empty()) {
        account();
        return pubcore::fail(model + ": " + e);
    }
    size_t count = 0;
    if (auto e = take(api().SessionGetOutputCount(session, &count)); !e.empty()) {
        account();
        return pubcore::fail(model + ": " + e);
    }
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (auto e = take(api().SessionGetOutputName(session, i, allocator, &name)); !e.empty()) {
            account();
            return pubcore::fail(model + ": " + e);
        }
        out.names.emplace_back(name);
        // The name is copied into out.names before the runtime's copy is freed.
        take(api().AllocatorFree(allocator, name));
    }
    std::vector<const char*> in_names, out_names;
    std::vector<const OrtValue*> in_values;
    for (const auto& in : inputs) {
        in_names.push_back(in.name);
        in_values.push_back(in.value);
    }
    // These pointers point into out.names, which stays unchanged until Run returns.
    for (const auto& n : out.names) out_names.push_back(n.c_str());
    std::vector<OrtValue*> raw(count, nullptr);
    // Every output the session declares is asked for, in the session's order, so out.values lines
    // up with out.names.
    std::string e = take(api().Run(session, options, in_names.data(), in_values.data(), in_values.size(),
                                   out_names.data(), out_names.size(), raw.data()));
    // Outputs are owned before the error test, so anything the run returned is released on
    // failure; a null entry owns nothing.
    for (auto* v : raw) out.values.emplace_back(v);
    account();
    if (!e.empty()) return pubcore::fail(model + ": " + e);
    return out;
}

pubcore::Result<FloatView> float_output(const Outputs& outputs, const std::string& name) {
    const OrtValue* value = nullptr;
    for (size_t i = 0; i < outputs.names.size(); ++i)
        if (outputs.names[i] == name) value = outputs.values[i].get();
    if (!value) {
        std::string known;
        // Builds the list of output names for the error message, separated by commas.
        for (const auto& n : outputs.names) known += (known.empty() ? "" : ", ") + n;
        return pubcore::fail(name + ": the model has no output of that name (it has: " + known + ")");
    }
    int is_tensor = 0;
    if (auto e = take(api().IsTensor(value, &is_tensor)); !e.empty()) return pubcore::fail(name + ": " + e);
    if (!is_tensor) return pubcore::fail(name + ": the output is not a tensor");
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (auto e = take(api().GetTensorTypeAndShape(value, &info)); !e.empty())
        return pubcore::fail(name + ": " + e);
    ONNXTensorElementDataType type{};
    size_t dims = 0, count = 0;
    // Each query runs only if the ones before it succeeded, so info is released once below on
    // every path.
    std::string e = take(api().GetTensorElementType(info, &type));
    if (e.empty()) e = take(api().GetDimensionsCount(info, &dims));
    FloatView t;
    t.value = value;
    t.shape.resize(dims);
    if (e.empty() && dims) e = take(api().GetDimensions(info, t.shape.data(), dims));
    if (e.empty()) e = take(api().GetTensorShapeElementCount(info, &count));
    api().ReleaseTensorTypeAndShapeInfo(info);
    if (!e.empty()) return pubcore::fail(name + ": " + e);
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return pubcore::fail(name + ": expected a tensor of float32, found " + element_type_name(type));
    // An empty tensor keeps data null and count 0.
    if (count) {
        void* p = nullptr;
        // The C API has only a mutable getter; the view hands the data out as const float*.
        if (auto err = take(api().GetTensorMutableData(const_cast<OrtValue*>(value), &p)); !err.empty())
            return pubcore::fail(name + ": " + err);
        t.data = static_cast<const float*>(p);
        t.count = count;
    }
    return t;
}

}  // namespace brindal::supertonic

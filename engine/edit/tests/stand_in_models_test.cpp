// The stand-in model set that the engine's tests (and later the programs' tests) run on:
// it loads, its parts carry the names and order the engine exchanges, each part computes
// what the generator's numpy reference gives for fixed inputs, and every output depends on
// every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/json.h"
#include "engine/edit/edit.h"
#include "engine/edit/tests/stand_in_expectations.h"
#include "platform/files.h"

namespace cedar {
namespace {

// Both the engine under test and the reference examples are read from this folder, so they belong
// to one generated set.
const std::filesystem::path models = EDIT_TEST_MODEL_DIR;

Engine load() {
    // The fp16 parts are requested, yet names() requires 32-bit floats at their inputs and
    // outputs, so callers exchange plain floats.
    auto engine = load_engine({.model_dir = models, .precision = Precision::fp16, .device = Device::cpu});
    EXPECT_TRUE(engine) << engine.error().to_string();
    return std::move(*engine);
}

// Keeps the order of the infos, because the caller compares whole lists and a reordered input must
// fail. The element type is checked on the way, with the tensor's name in the message.
std::vector<std::string> names(const std::vector<TensorInfo>& infos) {
    std::vector<std::string> out;
    for (const auto& info : infos) {
        EXPECT_EQ(info.element_type, 1) << info.name;  // 32-bit float
        out.push_back(info.name);
    }
    return out;
}

TEST(StandInModels, LoadWithTheImagePadMarker) {
    Engine engine = load();
    EXPECT_EQ(engine.vision_pos_embed.size(), 48u * 48 * 1024);
    EXPECT_EQ(engine.vision_inv_freq.size(), 16u);
    // The table is flat, 2560 values to a token, so a remainder would mean that id * 2560 does not
    // find the start of a row.
    EXPECT_EQ(engine.embed_tokens.size() % 2560, 0u);
    auto ids = build_prompt_ids(engine.tokenizer, "make the sky blue", 3);
    ASSERT_TRUE(ids);
    EXPECT_EQ(std::count(ids->begin(), ids->end(), 151655), 3);
    const size_t rows = engine.embed_tokens.size() / 2560;
    // The image marker is exempt because its position takes an image token instead of a row of the
    // embedding table. The cast turns a negative id into a huge number, so the same comparison
    // rejects it.
    for (int64_t id : *ids) EXPECT_TRUE(id == 151655 || static_cast<size_t>(id) < rows) << id;
    EXPECT_GT(ids->size(), 64u);  // the language model's first 64 positions are dropped
}

TEST(StandInModels, PartsHaveTheEngineNamesInOrder) {
    Engine engine = load();
    struct Part {
        const char* name;
        std::vector<std::string> inputs, outputs;
    };
    // Names are compared position by position, so the order within each list matters as much as
    // the spelling.
    const Part parts[] = {
        {"vision", {"pixel_values", "pos_embeds", "cos", "sin"}, {"image_embeds", "deepstack0", "deepstack1", "deepstack2"}},
        {"lm", {"inputs_embeds", "cos", "sin", "deepstack_full"}, {"hidden"}},
        {"vae_encoder", {"image"}, {"latent"}},
        {"dit", {"img", "txt", "timesteps", "rope_cos", "rope_sin"}, {"vel"}},
        {"vae_decoder", {"latent"}, {"image"}},
    };
    for (const Part& part : parts) {
        auto session = open_model_part(engine, part.name);
        ASSERT_TRUE(session) << session.error().to_string();
        EXPECT_EQ(names(session->inputs()), part.inputs) << part.name;
        EXPECT_EQ(names(session->outputs()), part.outputs) << part.name;
    }
}

// One part's fixed inputs and the outputs the generator's numpy reference gives for them.
struct Example {
    // Names, shapes and values are parallel lists: index i in each of the three input lists
    // describes one tensor, and the output lists work the same way.
    std::string part;
    std::vector<std::string> input_names, output_names;
    std::vector<std::vector<int64_t>> input_shapes, output_shapes;
    std::vector<std::vector<float>> inputs, outputs;
};

// The manifest maps a part to its tensors' names and shapes, while the values lie in a file named
// after part and tensor, such as dit.img.f32. Adding a tensor therefore needs both the manifest
// entry and its file.
std::vector<Example> read_examples() {
    const std::filesystem::path folder = models / "examples";
    auto manifest = parse_json(*read_text_file(folder / "parts.json"));
    EXPECT_TRUE(manifest);
    std::vector<Example> examples;
    for (const auto& [part, entry] : manifest->items()) {
        Example example;
        example.part = part;
        for (const auto& tensor : entry["inputs"]) {
            example.input_names.push_back(tensor["name"]);
            example.input_shapes.push_back(tensor["shape"]);
            example.inputs.push_back(read_floats(folder / (part + "." + example.input_names.back() + ".f32")));
        }
        for (const auto& tensor : entry["outputs"]) {
            example.output_names.push_back(tensor["name"]);
            example.output_shapes.push_back(tensor["shape"]);
            example.outputs.push_back(read_floats(folder / (part + "." + example.output_names.back() + ".f32")));
        }
        examples.push_back(std::move(example));
    }
    return examples;
}

// Takes the inputs separately from the example so that a caller can alter values while names and
// shapes stay those of the example. Each call loads the engine and opens the part anew, so one run
// cannot influence the next. Errors from opening are passed up by TRY.
Result<std::vector<OutputTensor>> run_part(const Example& example, const std::vector<std::vector<float>>& inputs) {
    Session session = TRY(open_model_part(load(), example.part));
    std::vector<InputTensor> tensors;
    for (size_t i = 0; i < inputs.size(); ++i) tensors.push_back({example.input_names[i], example.input_shapes[i], inputs[i]});
    // These views point into the example's strings, which must stay alive until the run ends.
    // Callers match results to output_names by index, so outputs are expected in this order.
    const std::vector<std::string_view> names(example.output_names.begin(), example.output_names.end());
    return run_session(session, tensors, names);
}

TEST(StandInModels, EachPartComputesWhatItsReferenceGives) {
    const auto examples = read_examples();
    // Without this count an empty manifest would let the loop below pass without checking a part.
    ASSERT_EQ(examples.size(), 5u);
    for (const Example& example : examples) {
        auto outputs = run_part(example, example.inputs);
        ASSERT_TRUE(outputs) << example.part << ": " << outputs.error().to_string();
        for (size_t o = 0; o < outputs->size(); ++o) {
            const auto& output = (*outputs)[o];
            EXPECT_EQ(output.shape(), example.output_shapes[o]) << example.part << " " << example.output_names[o];
            // The last dimension serves as the row width, which only affects where a difference is
            // reported: with 128 values to a row, index 300 is row 2, column 44.
            const size_t row = static_cast<size_t>(output.shape().back());
            // The tolerance is relative above 1 and absolute below it: an expected 200 may be off
            // by 0.002, an expected 0.1 by 0.00001.
            EXPECT_EQ(differences(output.values(), example.outputs[o], row, 1e-5), "")
                << example.part << " " << example.output_names[o];
        }
    }
}

// What the engine feeds each input matters to every output: changing the first value of
// any input, or swapping two inputs of the same shape (cosines and sines), changes them all.
TEST(StandInModels, EveryOutputDependsOnEveryInput) {
    for (const Example& example : read_examples()) {
        auto base = run_part(example, example.inputs);
        ASSERT_TRUE(base) << example.part;
        // A failed ASSERT inside the lambda leaves only the lambda, so the remaining changes are
        // still tried.
        auto expect_all_change = [&](const std::vector<std::vector<float>>& inputs, const std::string& change) {
            auto changed = run_part(example, inputs);
            ASSERT_TRUE(changed) << example.part << " " << change;
            for (size_t o = 0; o < changed->size(); ++o) {
                // The usual check is turned round: an empty description means the output stayed
                // the same, which is the failure here.
                EXPECT_NE(differences((*changed)[o].values(), (*base)[o].values(), 1, 1e-6), "")
                    << example.part << " " << example.output_names[o] << " ignores " << change;
            }
        };
        for (size_t i = 0; i < example.inputs.size(); ++i) {
            // Starts from the untouched inputs each time, so one change cannot hide behind an
            // earlier one.
            auto inputs = example.inputs;
            inputs[i][0] += 0.5f;
            expect_all_change(inputs, "a change of " + example.input_names[i]);
            for (size_t j = i + 1; j < example.inputs.size(); ++j) {
                // The swapped values are sent with the original shapes, so only inputs of equal
                // shape can trade places.
                if (example.input_shapes[j] != example.input_shapes[i]) continue;
                // Resets both the change of 0.5 and the previous swap, leaving this swap as the
                // sole difference.
                inputs = example.inputs;
                std::swap(inputs[i], inputs[j]);
                expect_all_change(inputs, example.input_names[i] + " swapped with " + example.input_names[j]);
            }
        }
    }
}

}  // namespace
}  // namespace cedar

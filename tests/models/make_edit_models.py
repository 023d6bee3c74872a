"""Writes a small stand-in edit model set into a folder.

The parts honour the input and output names, order, element types and shapes the engine
exchanges with the real parts (dynamic dimensions where sizes vary) and keep their weights
in "{part}.onnx.data" beside them. Each output is a different, known function of every
input, and depends on where a value sits, so an input fed in another's place, or rows and
columns swapped, changes the result:

  vision       pixel_values [P,1536], pos_embeds [P,1024], cos [P,64], sin [P,64]
               -> image_embeds [P/4,2560]: a patch's features are its pixel_values row and
                  pos_embeds row side by side, plus cos + 0.5 sin repeated over all 2560
                  columns; image token k is the sum over the four patches 4k .. 4k+3 of
                  their features times 1, 1/2, 1/4 and 1/8 (PATCH_WEIGHTS);
               -> deepstack0..2 [P/4,2560]: image_embeds times 0.5, 1 and 2.
  lm           inputs_embeds [1,N,2560], cos [1,N,128], sin [1,N,128], deepstack_full [3,1,N,2560]
               -> hidden [1,N,2560] = inputs_embeds + deep-stack levels 0, 1, 2 times 1, 1/4
                  and 1/16 + (cos - 0.5 sin) repeated over all 2560 columns.
  vae_encoder  image [1,3,H,W] -> latent [1,128,H/16,W/16]: channel k is the top-left
               sample of each 16x16 block of colour channel k mod 3.
  dit          img [1,L,128], txt [1,lt,2560], timesteps [1], rope_cos [L,64], rope_sin [L,64]
               -> vel [1,L,128] = (img - [reference, reference] - shift) / timesteps, where
                  the reference is the second half of img's tokens, and shift is 0 in
                  channels 0..2, S[k mod 64] in channels 3..63, and S[k - 64] +
                  rope_cos[., k - 64] + 0.25 rope_sin[., k - 64] in channels 64..127, with
                  S[j] the sum of txt[r, 64b + j] / ((r + 1)(b + 1)) over rows r and blocks b.
                  The Euler steps thus carry the target tokens onto reference + shift: the
                  picture channels onto the reference exactly, the others onto what the
                  transformer made of the text and the rotary tables.
  vae_decoder  latent [1,128,h,w] -> image [1,3,16h,16w]: latent channels 0..2, each value
               spread over its 16x16 block.

The folder "examples" holds, for each part, fixed inputs and the outputs a numpy reference
of the function above gives for them ("parts.json" lists names and shapes; each tensor is
"{part}.{name}.f32", raw little-endian floats), so tests can check the parts against it.
The folder "short" holds one broken variant of each part, an output cut short (see
SHORT_PARTS); "reshape" a language model whose output does not fit the prompt. Beside them:
the three tables (token embeddings for the small vocabulary, the 48x48 vision position grid,
16 rotary frequencies) and a small byte-level tokenizer.json whose markers are added tokens,
"<|image_pad|>" with the id 151655.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FLOAT = TensorProto.FLOAT
IMAGE_PAD_ID = 151655
MARKERS = ["<|im_start|>", "<|im_end|>", "<|vision_start|>", "<|vision_end|>", "<|endoftext|>"]
MERGES = ["Ġ t", "h e", "Ġt he", "i n", "Ġ a"]


def tensor(name, dims):
    return helper.make_tensor_value_info(name, FLOAT, dims)


def const(name, values, dtype=np.int64):
    """A constant node: shape arguments must stay inside the model file."""
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.array(values, dtype=dtype), name))


def save(model_dir, name, nodes, inputs, outputs, weights, cut=None):
    """`cut` = (output, axis, length) keeps only the first `length` entries of that output
    along `axis`: a broken part whose output is shorter than the engine reads."""
    if cut is not None:
        output, axis, length = cut
        for node in nodes:
            node.output[:] = [o + "_full" if o == output else o for o in node.output]
        nodes = nodes + [const("cut_start", [0]), const("cut_end", [length]), const("cut_axis", [axis]),
                         helper.make_node("Slice", [output + "_full", "cut_start", "cut_end", "cut_axis"], [output])]
    graph = helper.make_graph(nodes, name, inputs, outputs, weights)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    file_name = name + ".onnx"
    onnx.save_model(model, os.path.join(model_dir, file_name), save_as_external_data=True,
                    all_tensors_to_one_file=True, location=file_name + ".data", size_threshold=0)


# The weights of the functions above; the engine's tests derive their expectations from them.
PATCH_WEIGHTS = [1.0, 0.5, 0.25, 0.125]  # top-left, top-right, bottom-left, bottom-right
VISION_SIN_WEIGHT = 0.5
DEEPSTACK_SCALES = [0.5, 1.0, 2.0]
LEVEL_WEIGHTS = [1.0, 0.25, 0.0625]
LM_SIN_WEIGHT = -0.5
DIT_SIN_WEIGHT = 0.25
TEXT_BLOCKS = 40  # txt's 2560 columns as 40 blocks of 64
PICTURE_CHANNELS = 3  # the latent channels the decoder shows


def weight(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.float32), name)


def rotary_mix(cos, sin, sin_weight, out):
    """cos + sin_weight * sin."""
    return [helper.make_node("Mul", [sin, sin_weight], [out + "_sin"]),
            helper.make_node("Add", [cos, out + "_sin"], [out])]


def vision(model_dir, cut=None):
    nodes = rotary_mix("cos", "sin", "vision_sin_weight", "rotary") + [
        const("columns", [1, 2560 // 64]),
        helper.make_node("Tile", ["rotary", "columns"], ["rotary_wide"]),
        helper.make_node("Concat", ["pixel_values", "pos_embeds"], ["joined"], axis=1),
        helper.make_node("Add", ["joined", "rotary_wide"], ["features"]),
        const("block_shape", [-1, 4, 2560]),
        helper.make_node("Reshape", ["features", "block_shape"], ["blocks"]),
        helper.make_node("Mul", ["blocks", "patch_weights"], ["weighted"]),
        const("patch_axis", [1]),
        helper.make_node("ReduceSum", ["weighted", "patch_axis"], ["image_embeds"], keepdims=0)]
    for level in range(3):
        nodes.append(const(f"level{level}", level))
        nodes.append(helper.make_node("Gather", ["deepstack_scale", f"level{level}"], [f"scale{level}"]))
        nodes.append(helper.make_node("Mul", ["image_embeds", f"scale{level}"], [f"deepstack{level}"]))
    save(model_dir, "vision", nodes,
         [tensor("pixel_values", ["patches", 1536]), tensor("pos_embeds", ["patches", 1024]),
          tensor("cos", ["patches", 64]), tensor("sin", ["patches", 64])],
         [tensor("image_embeds", ["tokens", 2560])] + [tensor(f"deepstack{j}", ["tokens", 2560]) for j in range(3)],
         [weight("vision_sin_weight", [VISION_SIN_WEIGHT]),
          weight("patch_weights", np.reshape(PATCH_WEIGHTS, (1, 4, 1))),
          weight("deepstack_scale", DEEPSTACK_SCALES)], cut)


def vision_reference(pixel_values, pos_embeds, cos, sin):
    features = np.concatenate([pixel_values, pos_embeds], axis=1) + np.tile(cos + VISION_SIN_WEIGHT * sin, (1, 40))
    embeds = (features.reshape(-1, 4, 2560) * np.reshape(PATCH_WEIGHTS, (1, 4, 1))).sum(axis=1)
    return [embeds] + [embeds * scale for scale in DEEPSTACK_SCALES]


def lm(model_dir, cut=None):
    nodes = rotary_mix("cos", "sin", "lm_sin_weight", "rotary") + [
        const("columns", [1, 1, 2560 // 128]),
        helper.make_node("Tile", ["rotary", "columns"], ["rotary_wide"]),
        helper.make_node("Mul", ["deepstack_full", "level_weights"], ["weighted"]),
        const("level_axis", [0]),
        helper.make_node("ReduceSum", ["weighted", "level_axis"], ["levels"], keepdims=0),
        helper.make_node("Add", ["inputs_embeds", "levels"], ["with_levels"]),
        helper.make_node("Add", ["with_levels", "rotary_wide"], ["hidden"])]
    save(model_dir, "lm", nodes,
         [tensor("inputs_embeds", [1, "n", 2560]), tensor("cos", [1, "n", 128]), tensor("sin", [1, "n", 128]),
          tensor("deepstack_full", [3, 1, "n", 2560])],
         [tensor("hidden", [1, "n", 2560])],
         [weight("lm_sin_weight", [LM_SIN_WEIGHT]), weight("level_weights", np.reshape(LEVEL_WEIGHTS, (3, 1, 1, 1)))],
         cut)


def lm_reference(inputs_embeds, cos, sin, deepstack_full):
    levels = np.tensordot(LEVEL_WEIGHTS, deepstack_full, axes=1)
    return [inputs_embeds + levels + np.tile(cos + LM_SIN_WEIGHT * sin, (1, 1, 20))]


def vae_encoder(model_dir, cut=None):
    weights = np.zeros((128, 3, 16, 16), dtype=np.float32)
    for k in range(128):
        weights[k, k % 3, 0, 0] = 1.0
    save(model_dir, "vae_encoder",
         [helper.make_node("Conv", ["image", "pick"], ["latent"], strides=[16, 16])],
         [tensor("image", [1, 3, "height", "width"])],
         [tensor("latent", [1, 128, "rows", "cols"])],
         [numpy_helper.from_array(weights, "pick")], cut)


def vae_encoder_reference(image):
    return [image[:, [k % 3 for k in range(128)], ::16, ::16]]


def text_summary_nodes():
    """S [64] from txt [1, lt, 2560]: row r weighs 1 / (r + 1), column block b 1 / (b + 1)."""
    return [const("text_shape", [-1, TEXT_BLOCKS, 64]),
            helper.make_node("Reshape", ["txt", "text_shape"], ["text_blocks"]),
            helper.make_node("Shape", ["txt"], ["txt_shape"]),
            const("row_axis", 1),
            helper.make_node("Gather", ["txt_shape", "row_axis"], ["text_rows"]),
            const("one", 1),
            helper.make_node("Add", ["text_rows", "one"], ["row_end"]),
            helper.make_node("Range", ["one", "row_end", "one"], ["row_numbers"]),
            helper.make_node("Cast", ["row_numbers"], ["row_numbers_float"], to=FLOAT),
            const("row_weight_shape", [-1, 1, 1]),
            helper.make_node("Reshape", ["row_numbers_float", "row_weight_shape"], ["row_numbers_column"]),
            helper.make_node("Reciprocal", ["row_numbers_column"], ["row_weights"]),
            helper.make_node("Mul", ["text_blocks", "row_weights"], ["text_by_row"]),
            helper.make_node("Mul", ["text_by_row", "block_weights"], ["text_weighted"]),
            const("text_axes", [0, 1]),
            helper.make_node("ReduceSum", ["text_weighted", "text_axes"], ["text_summary"], keepdims=0)]


def dit(model_dir, cut=None):
    nodes = text_summary_nodes() + rotary_mix("rope_cos", "rope_sin", "dit_sin_weight", "rotary") + [
        helper.make_node("Add", ["rotary", "text_summary"], ["high"]),
        helper.make_node("Mul", ["text_summary", "low_mask"], ["low_row"]),
        helper.make_node("Shape", ["rotary"], ["rotary_shape"]),
        helper.make_node("Expand", ["low_row", "rotary_shape"], ["low"]),
        helper.make_node("Concat", ["low", "high"], ["shift_rows"], axis=1),
        const("batch_axis", [0]),
        helper.make_node("Unsqueeze", ["shift_rows", "batch_axis"], ["shift"]),
        helper.make_node("Split", ["img"], ["target", "reference"], axis=1),
        helper.make_node("Concat", ["reference", "reference"], ["base"], axis=1),
        helper.make_node("Sub", ["img", "base"], ["moved"]),
        helper.make_node("Sub", ["moved", "shift"], ["offset"]),
        helper.make_node("Div", ["offset", "timesteps"], ["vel"])]
    low_mask = [0.0] * PICTURE_CHANNELS + [1.0] * (64 - PICTURE_CHANNELS)
    save(model_dir, "dit", nodes,
         [tensor("img", [1, "tokens", 128]), tensor("txt", [1, "text", 2560]), tensor("timesteps", [1]),
          tensor("rope_cos", ["tokens", 64]), tensor("rope_sin", ["tokens", 64])],
         [tensor("vel", [1, "tokens", 128])],
         [weight("dit_sin_weight", [DIT_SIN_WEIGHT]), weight("low_mask", low_mask),
          weight("block_weights", np.reshape(1.0 / np.arange(1, TEXT_BLOCKS + 1), (1, TEXT_BLOCKS, 1)))], cut)


def dit_reference(img, txt, timesteps, rope_cos, rope_sin):
    half = img.shape[1] // 2
    base = np.concatenate([img[:, half:], img[:, half:]], axis=1)
    rows = txt.shape[1]
    weights = np.arange(1, rows + 1)[:, None, None] * np.arange(1, TEXT_BLOCKS + 1)[None, :, None]
    summary = (txt.reshape(rows, TEXT_BLOCKS, 64) / weights).sum(axis=(0, 1))
    shift = np.zeros((img.shape[1], 128))
    shift[:, PICTURE_CHANNELS:64] = summary[PICTURE_CHANNELS:]
    shift[:, 64:] = rope_cos + DIT_SIN_WEIGHT * rope_sin + summary
    return [(img - base - shift[None]) / timesteps[0]]


def vae_decoder(model_dir, cut=None):
    save(model_dir, "vae_decoder",
         [const("starts", [0]), const("ends", [PICTURE_CHANNELS]), const("axes", [1]),
          const("scales", [1, 1, 16, 16], np.float32),
          helper.make_node("Slice", ["latent", "starts", "ends", "axes"], ["rgb"]),
          helper.make_node("Mul", ["rgb", "gain"], ["scaled"]),
          helper.make_node("Resize", ["scaled", "", "scales"], ["image"], mode="nearest")],
         [tensor("latent", [1, 128, "rows", "cols"])],
         [tensor("image", [1, 3, "height", "width"])],
         [numpy_helper.from_array(np.ones((1, 3, 1, 1), dtype=np.float32), "gain")], cut)


def vae_decoder_reference(latent):
    return [np.repeat(np.repeat(latent[:, :PICTURE_CHANNELS], 16, axis=2), 16, axis=3)]


# Each part's reference function with fixed inputs: (name, shape) of inputs, output names.
EXAMPLES = [
    ("vision", vision_reference, [("pixel_values", [8, 1536]), ("pos_embeds", [8, 1024]), ("cos", [8, 64]),
                                  ("sin", [8, 64])], ["image_embeds", "deepstack0", "deepstack1", "deepstack2"]),
    ("lm", lm_reference, [("inputs_embeds", [1, 3, 2560]), ("cos", [1, 3, 128]), ("sin", [1, 3, 128]),
                          ("deepstack_full", [3, 1, 3, 2560])], ["hidden"]),
    ("vae_encoder", vae_encoder_reference, [("image", [1, 3, 32, 48])], ["latent"]),
    ("dit", dit_reference, [("img", [1, 4, 128]), ("txt", [1, 5, 2560]), ("timesteps", [1]), ("rope_cos", [4, 64]),
                            ("rope_sin", [4, 64])], ["vel"]),
    ("vae_decoder", vae_decoder_reference, [("latent", [1, 128, 2, 3])], ["image"]),
]


def examples(folder):
    """Random inputs in -1 .. 1 (the time step in 0.5 .. 1) and the reference's outputs."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(2024)
    manifest = {}
    for part, reference, inputs, outputs in EXAMPLES:
        values = [rng.uniform(0.5 if name == "timesteps" else -1.0, 1.0, shape).astype(np.float32)
                  for name, shape in inputs]
        results = reference(*[v.astype(np.float64) for v in values])
        entry = {"inputs": [], "outputs": []}
        for kind, names, tensors in (("inputs", [n for n, _ in inputs], values), ("outputs", outputs, results)):
            for name, value in zip(names, tensors):
                value.astype("<f4").tofile(os.path.join(folder, f"{part}.{name}.f32"))
                entry[kind].append({"name": name, "shape": list(value.shape)})
        manifest[part] = entry
    with open(os.path.join(folder, "parts.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)


def byte_chars():
    """The byte-level mapping of tokenizer definitions: byte -> printable character."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


def tokenizer(model_dir):
    """Returns the number of embedding rows the vocabulary needs (the image pad needs none)."""
    vocab = {c: b for b, c in byte_chars().items()}
    added = []
    for i, marker in enumerate(MARKERS):
        added.append({"id": 256 + i, "content": marker, "single_word": False, "lstrip": False, "rstrip": False,
                      "normalized": False, "special": True})
    added.append({"id": IMAGE_PAD_ID, "content": "<|image_pad|>", "single_word": False, "lstrip": False,
                  "rstrip": False, "normalized": False, "special": True})
    next_id = 256 + len(MARKERS)
    for merge in MERGES:
        vocab["".join(merge.split(" "))] = next_id
        next_id += 1
    for token in added:
        vocab[token["content"]] = token["id"]
    pattern = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
               r"\s*[\r\n]+|\s+(?!\S)|\s+")
    definition = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added,
        "normalizer": {"type": "NFC"},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": pattern}, "behavior": "Isolated", "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False}]},
        "post_processor": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False},
        "decoder": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": False, "use_regex": False},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                  "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False, "ignore_merges": False,
                  "vocab": vocab, "merges": MERGES},
    }
    with open(os.path.join(model_dir, "tokenizer.json"), "w", encoding="utf-8") as f:
        json.dump(definition, f, ensure_ascii=False, indent=1)
    return next_id


def tables(model_dir, rows):
    """Values that half precision holds exactly, different for every row and cell."""
    columns = np.arange(2560)
    embed = np.stack([((r * 7 + columns) % 256) / 256.0 - 0.5 for r in range(rows)]).astype(np.float16)
    embed.tofile(os.path.join(model_dir, "embed_tokens.f16.bin"))
    cells = np.arange(48 * 48)[:, None] * 3 + np.arange(1024)[None, :]
    ((cells % 512) / 512.0 - 0.5).astype(np.float16).tofile(os.path.join(model_dir, "vision_pos_embed.f16.bin"))
    (1.0 / 10000.0 ** (np.arange(16) / 16.0)).astype("<f4").tofile(os.path.join(model_dir, "vision_inv_freq.f32.bin"))


# Parts whose named output is cut short, for tests of what the engine does with a broken set.
SHORT_PARTS = [(vision, ("deepstack1", 0, 1)), (lm, ("hidden", 1, 63)), (vae_encoder, ("latent", 1, 127)),
               (dit, ("vel", 1, 1)), (vae_decoder, ("image", 1, 2))]


def main(model_dir):
    os.makedirs(model_dir, exist_ok=True)
    for part in (vision, lm, vae_encoder, dit, vae_decoder):
        part(model_dir)
    examples(os.path.join(model_dir, "examples"))
    tables(model_dir, tokenizer(model_dir))
    short_dir = os.path.join(model_dir, "short")
    os.makedirs(short_dir, exist_ok=True)
    for part, cut in SHORT_PARTS:
        part(short_dir, cut)
    # Enough rows for the 64 dropped positions, but not the prompt's: "cond reshape".
    reshape_dir = os.path.join(model_dir, "reshape")
    os.makedirs(reshape_dir, exist_ok=True)
    lm(reshape_dir, ("hidden", 1, 100))


if __name__ == "__main__":
    main(sys.argv[1])

"""Writes a small stand-in edit model set into a folder.

The parts honour the input and output names, order, element types and shapes the engine
exchanges with the real parts (dynamic dimensions where sizes vary) and keep their weights
in "{part}.onnx.data" beside them. Each computes something a test can predict exactly:

  vision       pixel_values [P,1536], pos_embeds [P,1024], cos [P,64], sin [P,64]
               -> image_embeds [P/4,2560]: row k joins pixel_values row 4k and pos_embeds
                  row 4k (the first patch of each 2x2 block);
               -> deepstack0..2 [P/4,2560]: image_embeds times 0.5, 1 and 2.
  lm           inputs_embeds [1,N,2560], cos [1,N,128], sin [1,N,128], deepstack_full [3,1,N,2560]
               -> hidden [1,N,2560] = inputs_embeds + deepstack_full[0].
  vae_encoder  image [1,3,H,W] -> latent [1,128,H/16,W/16]: channel k is the top-left
               sample of each 16x16 block of colour channel k mod 3.
  dit          img [1,L,128], txt [1,lt,2560], timesteps [1], rope_cos [L,64], rope_sin [L,64]
               -> vel [1,L,128]: both halves hold (target - reference) / timesteps, so the
                  Euler steps carry the target tokens onto the reference tokens.
  vae_decoder  latent [1,128,h,w] -> image [1,3,16h,16w]: latent channels 0..2, each value
               spread over its 16x16 block.

The folder "short" holds one broken variant of each part, an output cut short (see
SHORT_PARTS); "reshape" a language model whose output does not fit the prompt. Beside them: the three tables (token embeddings for the small vocabulary, the 48x48 vision
position grid, 16 rotary frequencies) and a small byte-level tokenizer.json whose markers
are added tokens, "<|image_pad|>" with the id 151655.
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


def first_of_block(source, width, out):
    """Row 4k of a [P, width] tensor for every k, as [P/4, width]."""
    return [const(out + "_shape", [-1, 4, width]),
            helper.make_node("Reshape", [source, out + "_shape"], [out + "_blocks"]),
            const(out + "_index", 0),
            helper.make_node("Gather", [out + "_blocks", out + "_index"], [out], axis=1)]


def vision(model_dir, cut=None):
    nodes = first_of_block("pixel_values", 1536, "pixels") + first_of_block("pos_embeds", 1024, "positions")
    nodes.append(helper.make_node("Concat", ["pixels", "positions"], ["joined"], axis=1))
    nodes.append(helper.make_node("Mul", ["joined", "one"], ["image_embeds"]))
    for level in range(3):
        nodes.append(const(f"level{level}", level))
        nodes.append(helper.make_node("Gather", ["deepstack_scale", f"level{level}"], [f"scale{level}"]))
        nodes.append(helper.make_node("Mul", ["image_embeds", f"scale{level}"], [f"deepstack{level}"]))
    save(model_dir, "vision", nodes,
         [tensor("pixel_values", ["patches", 1536]), tensor("pos_embeds", ["patches", 1024]),
          tensor("cos", ["patches", 64]), tensor("sin", ["patches", 64])],
         [tensor("image_embeds", ["tokens", 2560])] + [tensor(f"deepstack{j}", ["tokens", 2560]) for j in range(3)],
         [numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one"),
          numpy_helper.from_array(np.array([0.5, 1.0, 2.0], dtype=np.float32), "deepstack_scale")], cut)


def lm(model_dir, cut=None):
    save(model_dir, "lm",
         [const("first", 0),
          helper.make_node("Gather", ["deepstack_full", "first"], ["level0"], axis=0),
          helper.make_node("Add", ["inputs_embeds", "level0"], ["sum"]),
          helper.make_node("Mul", ["sum", "one"], ["hidden"])],
         [tensor("inputs_embeds", [1, "n", 2560]), tensor("cos", [1, "n", 128]), tensor("sin", [1, "n", 128]),
          tensor("deepstack_full", [3, 1, "n", 2560])],
         [tensor("hidden", [1, "n", 2560])],
         [numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one")], cut)


def vae_encoder(model_dir, cut=None):
    weight = np.zeros((128, 3, 16, 16), dtype=np.float32)
    for k in range(128):
        weight[k, k % 3, 0, 0] = 1.0
    save(model_dir, "vae_encoder",
         [helper.make_node("Conv", ["image", "pick"], ["latent"], strides=[16, 16])],
         [tensor("image", [1, 3, "height", "width"])],
         [tensor("latent", [1, 128, "rows", "cols"])],
         [numpy_helper.from_array(weight, "pick")], cut)


def dit(model_dir, cut=None):
    save(model_dir, "dit",
         [helper.make_node("Split", ["img"], ["target", "reference"], axis=1),
          helper.make_node("Sub", ["target", "reference"], ["difference"]),
          helper.make_node("Div", ["difference", "timesteps"], ["step"]),
          helper.make_node("Mul", ["step", "one"], ["half"]),
          helper.make_node("Concat", ["half", "half"], ["vel"], axis=1)],
         [tensor("img", [1, "tokens", 128]), tensor("txt", [1, "text", 2560]), tensor("timesteps", [1]),
          tensor("rope_cos", ["tokens", 64]), tensor("rope_sin", ["tokens", 64])],
         [tensor("vel", [1, "tokens", 128])],
         [numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one")], cut)


def vae_decoder(model_dir, cut=None):
    save(model_dir, "vae_decoder",
         [const("starts", [0]), const("ends", [3]), const("axes", [1]),
          const("scales", [1, 1, 16, 16], np.float32),
          helper.make_node("Slice", ["latent", "starts", "ends", "axes"], ["rgb"]),
          helper.make_node("Mul", ["rgb", "gain"], ["scaled"]),
          helper.make_node("Resize", ["scaled", "", "scales"], ["image"], mode="nearest")],
         [tensor("latent", [1, 128, "rows", "cols"])],
         [tensor("image", [1, 3, "height", "width"])],
         [numpy_helper.from_array(np.ones((1, 3, 1, 1), dtype=np.float32), "gain")], cut)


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

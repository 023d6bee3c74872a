"""Writes stand-in upscaler models into two folders under the given one.

Each takes `input` [1,3,h,w] and gives `output` [1,3,oh,ow], as the real x4 networks do:
  standard/realesr_general_x4v3.onnx  x4, every input value repeated over a 4x4 block
                                       (nearest), so a tiled run must give the nearest
                                       enlargement exactly.
  standard/realesrgan_x4plus.onnx     x4 whose values depend on the tile: channel 0 is the
                                       output column inside the tile / 1024, channel 1 the
                                       output row / 1024, channel 2 the input nearest; where
                                       tiles overlap only a plain mean gives the expected
                                       values.
  twice/realesr_general_x4v3.onnx     x2 nearest: a probe sees (16, 16).
  twice/realesrgan_x4plus.onnx        x4 whose output lacks the batch dimension.
  bench/realesr_general_x4v3.onnx     a small network of the real model's shape for timing:
                                       3x3 convolutions with PReLU, a x4 pixel shuffle and
                                       the nearest enlargement added, fixed random weights.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FLOAT = TensorProto.FLOAT


def const(name, values, dtype=np.float32):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.array(values, dtype=dtype), name))


def nearest(factor, out="output"):
    return [
        const("scales", [1.0, 1.0, float(factor), float(factor)]),
        helper.make_node("Resize", ["input", "", "scales"], [out], mode="nearest",
                         coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
    ]


def save(path, nodes, output_rank=4, weights=()):
    graph = helper.make_graph(
        nodes, os.path.basename(path),
        [helper.make_tensor_value_info("input", FLOAT, [1, 3, "h", "w"])],
        [helper.make_tensor_value_info("output", FLOAT, [None] * output_rank)], list(weights))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.save_model(model, path)


def ramp(axis, name):
    """[positions along output axis `axis`] / 1024, shaped to broadcast over [1,1,H,W]."""
    shape = [1, 1, 1, -1] if axis == 3 else [1, 1, -1, 1]
    return [
        const(name + "_axis", [axis], np.int64),
        helper.make_node("Gather", ["up_shape", name + "_axis"], [name + "_len1"]),
        helper.make_node("Squeeze", [name + "_len1"], [name + "_len"]),
        const(name + "_zero", 0, np.int64),
        const(name + "_one", 1, np.int64),
        helper.make_node("Range", [name + "_zero", name + "_len", name + "_one"], [name + "_int"]),
        helper.make_node("Cast", [name + "_int"], [name + "_float"], to=FLOAT),
        const(name + "_scale", 1.0 / 1024.0),
        helper.make_node("Mul", [name + "_float", name + "_scale"], [name + "_flat"]),
        const(name + "_shape", shape, np.int64),
        helper.make_node("Reshape", [name + "_flat", name + "_shape"], [name]),
    ]


def channel(index, name):
    return [
        const(name + "_start", [index], np.int64),
        const(name + "_end", [index + 1], np.int64),
        const(name + "_axes", [1], np.int64),
        helper.make_node("Slice", ["up", name + "_start", name + "_end", name + "_axes"], [name]),
    ]


def tile_dependent():
    nodes = nearest(4, "up") + [helper.make_node("Shape", ["up"], ["up_shape"])]
    nodes += ramp(3, "columns") + ramp(2, "rows")
    nodes += channel(0, "red") + channel(1, "green") + channel(2, "blue")
    nodes += [
        const("zero", 0.0),
        helper.make_node("Mul", ["red", "zero"], ["red_zero"]),
        helper.make_node("Add", ["red_zero", "columns"], ["red_ramp"]),
        helper.make_node("Mul", ["green", "zero"], ["green_zero"]),
        helper.make_node("Add", ["green_zero", "rows"], ["green_ramp"]),
        helper.make_node("Concat", ["red_ramp", "green_ramp", "blue"], ["output"], axis=1),
    ]
    return nodes


def without_batch():
    return nearest(4, "up") + [
        const("squeeze_axes", [0], np.int64),
        helper.make_node("Squeeze", ["up", "squeeze_axes"], ["output"]),
    ]


def compact_network(channels=16, body=6):
    rng = np.random.default_rng(7)
    weights = []
    nodes = []

    def conv(name, source, c_in, c_out):
        w = (rng.standard_normal((c_out, c_in, 3, 3)) * np.sqrt(2.0 / (9 * c_in)) * 0.5).astype(np.float32)
        weights.append(numpy_helper.from_array(w, name + "_w"))
        weights.append(numpy_helper.from_array(np.zeros(c_out, np.float32), name + "_b"))
        nodes.append(helper.make_node("Conv", [source, name + "_w", name + "_b"], [name], pads=[1, 1, 1, 1]))
        return name

    def prelu(name, source, c):
        weights.append(numpy_helper.from_array(np.full((c, 1, 1), 0.1, np.float32), name + "_slope"))
        nodes.append(helper.make_node("PRelu", [source, name + "_slope"], [name]))
        return name

    x = prelu("act0", conv("conv0", "input", 3, channels), channels)
    for i in range(body):
        x = prelu(f"act{i + 1}", conv(f"conv{i + 1}", x, channels, channels), channels)
    x = conv("last", x, channels, 48)
    nodes.append(helper.make_node("DepthToSpace", [x], ["shuffled"], blocksize=4, mode="CRD"))
    nodes += nearest(4, "base")
    nodes.append(helper.make_node("Add", ["shuffled", "base"], ["output"]))
    return nodes, weights


def main(out_dir):
    save(os.path.join(out_dir, "standard", "realesr_general_x4v3.onnx"), nearest(4))
    save(os.path.join(out_dir, "standard", "realesrgan_x4plus.onnx"), tile_dependent())
    save(os.path.join(out_dir, "twice", "realesr_general_x4v3.onnx"), nearest(2))
    save(os.path.join(out_dir, "twice", "realesrgan_x4plus.onnx"), without_batch(), output_rank=3)
    nodes, weights = compact_network()
    save(os.path.join(out_dir, "bench", "realesr_general_x4v3.onnx"), nodes, weights=weights)


if __name__ == "__main__":
    main(sys.argv[1])

"""Writes a small stand-in edit model set into a folder.

The parts honour the input and output names, order, element types and shapes the engine
exchanges with the real parts (dynamic dimensions where sizes vary), keep their weights
in "{part}.onnx.data" beside them, and compute things a test can predict:
  vae_encoder  image [1,3,H,W] -> latent [1,128,H/16,W/16]: channel k is the 16x16 mean
               of colour channel k mod 3.
  vae_decoder  latent [1,128,h,w] -> image [1,3,16h,16w]: latent channels 0..2, each
               value spread over its 16x16 block.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FLOAT = TensorProto.FLOAT


def save(model_dir, name, nodes, inputs, outputs, weights):
    graph = helper.make_graph(nodes, name, inputs, outputs, weights)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    file_name = name + ".onnx"
    onnx.save_model(model, os.path.join(model_dir, file_name), save_as_external_data=True,
                    all_tensors_to_one_file=True, location=file_name + ".data", size_threshold=0)


def const(name, values, dtype=np.int64):
    """A constant node: shape arguments must stay inside the model file."""
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.array(values, dtype=dtype), name))


def vae_encoder(model_dir):
    weight = np.zeros((128, 3, 16, 16), dtype=np.float32)
    for k in range(128):
        weight[k, k % 3] = 1.0 / 256.0
    save(model_dir, "vae_encoder",
         [helper.make_node("Conv", ["image", "pool"], ["latent"], strides=[16, 16])],
         [helper.make_tensor_value_info("image", FLOAT, [1, 3, "height", "width"])],
         [helper.make_tensor_value_info("latent", FLOAT, [1, 128, "rows", "cols"])],
         [numpy_helper.from_array(weight, "pool")])


def vae_decoder(model_dir):
    save(model_dir, "vae_decoder",
         [const("starts", [0]), const("ends", [3]), const("axes", [1]),
          const("scales", [1, 1, 16, 16], np.float32),
          helper.make_node("Slice", ["latent", "starts", "ends", "axes"], ["rgb"]),
          helper.make_node("Mul", ["rgb", "gain"], ["scaled"]),
          helper.make_node("Resize", ["scaled", "", "scales"], ["image"], mode="nearest")],
         [helper.make_tensor_value_info("latent", FLOAT, [1, 128, "rows", "cols"])],
         [helper.make_tensor_value_info("image", FLOAT, [1, 3, "height", "width"])],
         [numpy_helper.from_array(np.ones((1, 3, 1, 1), dtype=np.float32), "gain")])


def main(model_dir):
    os.makedirs(model_dir, exist_ok=True)
    vae_encoder(model_dir)
    vae_decoder(model_dir)


if __name__ == "__main__":
    main(sys.argv[1])

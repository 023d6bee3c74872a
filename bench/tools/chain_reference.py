#!/usr/bin/python3
"""The tools chain of whole_process.sh worked out in double precision, as the reference
both sides' outputs are measured against: neither program's code and no rounding before
the end, so it vouches for neither side. The steps are the Tools tab's: the picture inside
its known border (the box a trim should find), Lanczos3 fitted into 1600 x 1600 (the
kernel widened by the reduction, renormalised at the edges; never enlarged), saturation and contrast of
10 and brightness of 4 in one colour step (saturation around the pixel's Rec. 601 luma,
contrast around 128, brightness x 2.55 added after both), then an unsharp mask of 0.5
over the 3 x 3 box, clipped at the edges; values are clamped to 0..255 after each step.
JPEG files are decoded by libjpeg-turbo's djpeg.

    chain_reference.py <input.jpg> <border> <floor dB> <name>=<output.jpg>...

Prints, for each output, its size and how far it lies from the reference: PSNR, mean and
largest difference (of 255); then whether every output is of the reference's size and
at least the floor, or a side did other work.
"""
import math
import subprocess
import sys

import numpy as np

FIT = 1600
SATURATION = 1.10
CONTRAST = 1.10
BRIGHTNESS = 4 * 2.55
SHARPEN = 0.5


def decode(path):
    ppm = subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout
    magic, width, height, maximum, pixels = ppm.split(maxsplit=4)
    if magic != b"P6" or maximum != b"255":
        raise SystemExit(f"{path}: not an 8-bit colour picture")
    return np.frombuffer(pixels, np.uint8).reshape(int(height), int(width), 3).astype(np.float64)


def lanczos3(x):
    return np.where(np.abs(x) < 3, np.sinc(x) * np.sinc(x / 3), 0.0)


def resample(picture, size, axis):
    """Lanczos3 along one axis to `size` samples, in double precision."""
    length = picture.shape[axis]
    scale = length / size
    stretch = max(scale, 1.0)
    reach = int(math.ceil(3 * stretch)) * 2 + 1
    centres = (np.arange(size) + 0.5) * scale
    first = np.floor(centres - 3 * stretch + 0.5).astype(np.int64)
    taps = first[:, None] + np.arange(reach)[None, :]
    inside = (taps >= 0) & (taps < length)
    weights = np.where(inside, lanczos3((taps + 0.5 - centres[:, None]) / stretch), 0.0)
    weights /= weights.sum(axis=1, keepdims=True)
    taps = np.clip(taps, 0, length - 1)
    moved = np.moveaxis(picture, axis, 0)
    result = np.zeros((size,) + moved.shape[1:])
    for k in range(reach):
        result += moved[taps[:, k]] * weights[:, k].reshape((size,) + (1,) * (moved.ndim - 1))
    return np.moveaxis(result, 0, axis)


def colour(picture):
    luma = picture @ np.array([0.299, 0.587, 0.114])
    saturated = (picture - luma[..., None]) * SATURATION + luma[..., None]
    return np.clip((saturated - 128) * CONTRAST + 128 + BRIGHTNESS, 0, 255)


def sharpen(picture):
    height, width = picture.shape[:2]
    padded = np.pad(picture, ((1, 1), (1, 1), (0, 0)))
    inside = np.pad(np.ones((height, width)), 1)
    sums = sum(padded[dy:dy + height, dx:dx + width] for dy in range(3) for dx in range(3))
    counts = sum(inside[dy:dy + height, dx:dx + width] for dy in range(3) for dx in range(3))
    mean = sums / counts[..., None]
    return np.clip((picture - mean) * SHARPEN + picture, 0, 255)


def reference(path, border):
    picture = decode(path)[border:-border, border:-border]
    height, width = picture.shape[:2]
    scale = min(FIT / width, FIT / height)
    if scale < 1:  # a fit never enlarges
        picture = resample(resample(picture, round(width * scale), 1), round(height * scale), 0)
    return sharpen(colour(picture))


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    wanted = reference(sys.argv[1], int(sys.argv[2]))
    floor_db = float(sys.argv[3])
    passed = True
    print(f"check against the double-precision reference ({wanted.shape[1]}x{wanted.shape[0]}):")
    for named in sys.argv[4:]:
        name, path = named.split("=", 1)
        output = decode(path)
        size = f"{output.shape[1]}x{output.shape[0]}"
        if output.shape != wanted.shape:
            print(f"  {name} {size}: another size")
            passed = False
            continue
        error = np.abs(output - wanted)
        psnr = 10 * math.log10(255**2 / np.mean(error**2))
        passed = passed and psnr >= floor_db
        print(f"  {name} {size}: PSNR {psnr:.1f} dB, mean difference {error.mean():.2f}, largest {error.max():.1f}")
    print(f"  floor {floor_db:g} dB: {'passed' if passed else 'FAILED'}")


if __name__ == "__main__":
    main()

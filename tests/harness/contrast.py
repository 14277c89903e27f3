"""Contrast of text on a screenshot, as WCAG 2 measures it: the background
of a caption's area is its most common colour, the text its colour farthest
from that."""

from collections import Counter


def _linear(channel):
    value = channel / 255
    return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4


def luminance(rgb):
    red, green, blue = map(_linear, rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    a, b = luminance(first), luminance(second)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def caption_contrast(colour_at, left, top, width, height):
    """(contrast, text colour, background) of the caption inside a
    rectangle; `colour_at(x, y)` reads a pixel."""
    pixels = [colour_at(x, y) for y in range(top, top + height) for x in range(left, left + width)]
    background = Counter(pixels).most_common(1)[0][0]
    text = max(pixels, key=lambda pixel: contrast(pixel, background))
    return contrast(text, background), text, background

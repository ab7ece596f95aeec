#!/usr/bin/env python3
"""Synthesises the window's short sounds as 16-bit mono WAVE files.

Run from this folder: python3 make-sounds.py. Only the standard library is used,
so the sounds can be rebuilt anywhere; the output is deterministic.
"""
import math
import struct
import wave

RATE = 22050


def tone(freqs, seconds, attack=0.005, decay=6.0, volume=0.5):
    """A sum of sine partials with a short attack and an exponential fade."""
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) * math.exp(-decay * t)
        v = sum(a * math.sin(2 * math.pi * f * t) for f, a in freqs)
        out.append(volume * env * v)
    return out


def sweep(f0, f1, seconds, volume=0.35):
    """A noise-like rising sweep that fades in and out: a soft whoosh."""
    n = int(RATE * seconds)
    out = []
    phase = 0.0
    seed = 12345
    for i in range(n):
        t = i / n
        f = f0 + (f1 - f0) * t
        phase += 2 * math.pi * f / RATE
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = seed / 0x7FFFFFFF * 2 - 1
        env = math.sin(math.pi * t)
        out.append(volume * env * (0.6 * math.sin(phase) + 0.4 * noise))
    return out


def concat(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def write(name, samples):
    with wave.open(name, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        peak = max(1e-9, max(abs(s) for s in samples))
        scale = min(1.0, 0.9 / peak)
        w.writeframes(b"".join(struct.pack("<h", int(32767 * s * scale)) for s in samples))


def main():
    write("ding.wav", tone([(1320, 1.0), (2640, 0.3)], 0.35, decay=9.0))
    write("whoosh.wav", sweep(300, 1500, 0.3))
    write("finish.wav", concat(tone([(784, 1.0)], 0.14, decay=8.0), tone([(988, 1.0)], 0.14, decay=8.0),
                               tone([(1175, 1.0), (2350, 0.2)], 0.4, decay=5.0)))
    write("chimes.wav", concat(tone([(1047, 1.0)], 0.2, decay=6.0), tone([(784, 1.0)], 0.2, decay=6.0),
                               tone([(659, 1.0)], 0.35, decay=5.0)))
    write("error.wav", tone([(220, 1.0), (233, 0.8)], 0.4, decay=4.0))
    write("laser.wav", concat(*[tone([(2000 - 120 * k, 1.0)], 0.02, decay=1.0) for k in range(12)]))


if __name__ == "__main__":
    main()

"""Sound effects and looping music, synthesised into 16-bit mono WAV files."""

import math
import random
import struct
import wave

RATE = 22050


def write_wav(path, samples, peak=0.9):
    """Normalises the samples to `peak` of full scale and writes them."""
    top = max(1e-9, max(abs(s) for s in samples))
    k = peak / top
    data = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s * k)) * 32767))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def note_hz(n):
    """Frequency of MIDI note n."""
    return 440.0 * 2 ** ((n - 69) / 12.0)


def square(phase, duty=0.5):
    return 1.0 if (phase % 1.0) < duty else -1.0


def triangle(phase):
    p = phase % 1.0
    return 4 * p - 1 if p < 0.5 else 3 - 4 * p


def envelope(t, length, attack=0.005, release=0.05):
    if t < attack:
        return t / attack
    if t > length - release:
        return max(0.0, (length - t) / release)
    return 1.0


# --- effects ---------------------------------------------------------------------


def jump():
    """A quick rising chirp (played at half pitch by the game)."""
    n = int(RATE * 0.16)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        f = 520 + 900 * (t / 0.16) ** 0.7
        phase += f / RATE
        out.append((0.6 * square(phase, 0.25) + 0.4 * triangle(phase)) * envelope(t, 0.16, 0.003, 0.06))
    return out


def coin():
    """Two bright notes, the second ringing."""
    out = []
    for f, start, length in ((988.0, 0.0, 0.08), (1319.0, 0.07, 0.3)):
        first = int(start * RATE)
        while len(out) < first + int(length * RATE):
            out.append(0.0)
        for i in range(int(length * RATE)):
            t = i / RATE
            env = math.exp(-t * 9) * envelope(t, length, 0.002, 0.02)
            out[first + i] += env * (0.7 * square(f * t, 0.5) * 0.5 + 0.5 * math.sin(2 * math.pi * f * t))
    return out


def death():
    """A falling buzz over a crunch of noise."""
    rnd = random.Random(3)
    length = 0.6
    out, phase = [], 0.0
    held = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        f = 420 * math.exp(-t * 3.5) + 40
        phase += f / RATE
        if i % 6 == 0:
            held = rnd.uniform(-1, 1)
        noise = held * math.exp(-t * 7)
        tone = square(phase, 0.4) * 0.6
        out.append((tone + 0.7 * noise) * envelope(t, length, 0.002, 0.15))
    return out


def portal():
    """A rising sparkle of arpeggio notes with an echo."""
    length = 1.2
    out = [0.0] * int(length * RATE)
    notes = [60, 64, 67, 72, 76, 79, 84]
    for k, n in enumerate(notes):
        f = note_hz(n)
        start = int(k * 0.07 * RATE)
        for i in range(int(0.45 * RATE)):
            if start + i >= len(out):
                break
            t = i / RATE
            env = math.exp(-t * 6) * envelope(t, 0.45, 0.004, 0.05)
            out[start + i] += env * (0.6 * math.sin(2 * math.pi * f * t) + 0.3 * triangle(2 * f * t))
    delay = int(0.12 * RATE)
    for i in range(delay, len(out)):
        out[i] += 0.35 * out[i - delay]
    fade = int(0.1 * RATE)
    for i in range(fade):
        out[-1 - i] *= i / fade
    return out


# --- music -------------------------------------------------------------------------


class Loop:
    """A buffer of whole bars; notes running past the end wrap to the start, so
    the file loops without a seam."""

    def __init__(self, bpm, bars):
        self.beat = 60.0 / bpm
        self.n = int(round(bars * 4 * self.beat * RATE))
        self.buf = [0.0] * self.n

    def add(self, beat, beats, hz, voice, gain):
        start = int(round(beat * self.beat * RATE))
        length = beats * self.beat
        for i in range(int(length * RATE)):
            t = i / RATE
            self.buf[(start + i) % self.n] += gain * voice(t, length, hz)

    def drum(self, beat, kind, gain, rnd):
        start = int(round(beat * self.beat * RATE))
        length = 0.18 if kind == "kick" else 0.06
        held = 0.0
        for i in range(int(length * RATE)):
            t = i / RATE
            if kind == "kick":
                f = 50 + 120 * math.exp(-t * 30)
                v = math.sin(2 * math.pi * f * t) * math.exp(-t * 18)
            else:
                if i % 2 == 0:
                    held = rnd.uniform(-1, 1)
                v = held * math.exp(-t * 60)
            self.buf[(start + i) % self.n] += gain * v


def pluck(t, length, hz):
    return square(hz * t, 0.3) * math.exp(-t * 5) * envelope(t, length, 0.003, 0.03)


def pad(t, length, hz):
    v = math.sin(2 * math.pi * hz * t) + 0.5 * math.sin(2 * math.pi * hz * 1.005 * t) + 0.3 * triangle(hz * 2 * t)
    return v * envelope(t, length, 0.25, 0.3)


def bass(t, length, hz):
    return triangle(hz * t) * envelope(t, length, 0.005, 0.04)


def lead(t, length, hz):
    vib = 1.0 + 0.004 * math.sin(2 * math.pi * 5.5 * t)
    return (0.5 * square(hz * vib * t, 0.5) + 0.5 * triangle(hz * vib * t)) * envelope(t, length, 0.01, 0.06)


def menu_music():
    """Calm: four bars at 100 beats a minute over Am - F - C - G."""
    loop = Loop(100, 4)
    chords = [[57, 60, 64], [53, 57, 60], [48, 55, 60], [55, 59, 62]]
    for bar, chord in enumerate(chords):
        for n in chord:
            loop.add(bar * 4, 4, note_hz(n), pad, 0.12)
        loop.add(bar * 4, 2, note_hz(chord[0] - 12), bass, 0.35)
        loop.add(bar * 4 + 2, 2, note_hz(chord[0] - 12), bass, 0.3)
        arp = [chord[0] + 12, chord[1] + 12, chord[2] + 12, chord[1] + 12]
        for k in range(8):
            loop.add(bar * 4 + k * 0.5, 0.5, note_hz(arp[k % 4]), pluck, 0.13)
    return loop.buf


def level_music():
    """Lively: eight bars at 140 beats a minute, drums, bass line and a melody."""
    rnd = random.Random(11)
    loop = Loop(140, 8)
    roots = [45, 45, 41, 41, 48, 48, 43, 44]  # A A F F C C G G#
    for bar, root in enumerate(roots):
        b0 = bar * 4
        for k in range(8):
            n = root + (12 if k % 2 else 0)
            loop.add(b0 + k * 0.5, 0.45, note_hz(n - 12 if k % 2 == 0 else n - 12), bass, 0.4)
        for beat in range(4):
            loop.drum(b0 + beat, "kick", 0.6, rnd)
            loop.drum(b0 + beat + 0.5, "hat", 0.18, rnd)
        loop.drum(b0 + 3.75, "hat", 0.12, rnd)
    melody = [
        (0, 1, 69), (1, 0.5, 72), (1.5, 0.5, 76), (2, 1.5, 74), (3.5, 0.5, 72),
        (4, 1, 69), (5, 1, 67), (6, 2, 69),
        (8, 1, 65), (9, 0.5, 69), (9.5, 0.5, 72), (10, 1.5, 74), (11.5, 0.5, 72),
        (12, 2, 69), (14, 2, 72),
        (16, 1, 72), (17, 0.5, 76), (17.5, 0.5, 79), (18, 1.5, 76), (19.5, 0.5, 74),
        (20, 1, 72), (21, 1, 74), (22, 2, 76),
        (24, 1, 74), (25, 0.5, 71), (25.5, 0.5, 67), (26, 1, 71), (27, 1, 74),
        (28, 1, 76), (29, 1, 75), (30, 2, 76),
    ]
    for beat, beats, n in melody:
        loop.add(beat, beats * 0.95, note_hz(n), lead, 0.16)
    return loop.buf

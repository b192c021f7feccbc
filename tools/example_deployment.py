#!/usr/bin/python3
"""Writes a day of a duty-cycled field recorder into DIR: ten minutes in
every half hour at 16 kHz, named as recorders name their files
(SITE1_20240612_000000.wav, ...), with a dawn chorus, crickets at night, wind
in the afternoon and the recorder's battery swapped from 13:00 to 14:30.
With DAYS, that many days from 2024-06-12 on, the wind coming earlier each
day and the recorder collected at noon of the last; the first is the day
written without it.

    tools/example_deployment.py DIR [DAYS]
"""
import datetime
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "reference"))
from wav_file import wav_bytes  # noqa: E402

RATE = 16000


def minutes_of(start_hour, rng, windiest=15.5):
    """Ten minutes of sound from `start_hour` (fractional hours) on, the
    wind strongest at `windiest`."""
    t = np.arange(10 * 60 * RATE) / RATE
    hours = start_hour + t / 3600
    x = rng.normal(0, 30, t.size)
    night = (hours < 5) | (hours > 20)
    x += night * 200 * np.sin(2 * np.pi * 4300 * t) * (np.sin(2 * np.pi * 30 * t) > 0)
    chorus = np.exp(-((hours - 5.8) / 0.7) ** 2)
    for k in range(5):
        f = 2500 + 600 * k + 400 * np.sin(2 * np.pi * (3 + k) * t)
        phase = 2 * np.pi * np.cumsum(f) / RATE
        x += 300 * chorus * np.sin(phase) * (np.sin(2 * np.pi * (0.3 + 0.1 * k) * t) > 0.6)
    wind = np.exp(-((hours - windiest) / 1.5) ** 2)
    low = np.convolve(rng.normal(0, 1, t.size), np.ones(40) / 40, mode="same")
    return x + 4000 * wind * low


def main():
    directory = sys.argv[1]
    days = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    os.makedirs(directory, exist_ok=True)
    rng = np.random.default_rng(612)
    for day in range(days):
        date = (datetime.date(2024, 6, 12) + datetime.timedelta(days=day)).strftime("%Y%m%d")
        for half_hour in range(48):
            start = half_hour / 2
            if day == 0 and 13 <= start < 14.5:
                continue
            if days > 1 and day == days - 1 and start >= 12:
                break
            name = f"SITE1_{date}_{int(start):02d}{30 * (half_hour % 2):02d}00.wav"
            x = np.clip(np.round(minutes_of(start, rng, 15.5 - 2 * day)), -32768, 32767)
            with open(os.path.join(directory, name), "wb") as f:
                f.write(wav_bytes(1, 16, RATE, x.astype("<i2"), 1))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Runs the program with each window function, detrend, scaling, hop and
centring, HTK and unnormalised mel banks, and --like librosa, as pictures
and as arrays, and compares them with float64 computations of scipy and
numpy: pictures pixel by pixel (a level within rounding distance of a level
boundary may differ by one), arrays by shape, dtype and value (within
float32 rounding). A hop and the overlap it equals give the same files.
--metadata gives the rows' frequencies and the columns' times of these
computations, the level scale as numbers (a picture's own top from their
largest power) and the files written.

    compare_analysis_options.py PROGRAM
"""
import filecmp
import json
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import scipy.signal

from compare_frequency_axes import files_failures
from compare_with_reference import signal, stored
from spectrogram_reference import (bin_frequencies, filter_bank, hertz_of_mel, mel_of_hertz,
                                   windows)
from wav_file import wav_bytes

# name, sample rate, seconds, step, size, options
CASES = [
    ("hann", 8000, 4, 2, 200, ["--window", "hann"]),
    ("hamming, odd length", 8000, 4, 2, 200, ["--window", "hamming", "--segment", "255"]),
    ("blackman, 1000 samples", 22050, 3, 1, 150, ["--window", "blackman", "--segment", "1000"]),
    ("blackmanharris", 16000, 3, 1, 150, ["--window", "blackmanharris", "--segment", "512"]),
    ("bartlett, odd length", 8000, 4, 2, 120, ["--window", "bartlett", "--segment", "301"]),
    ("boxcar", 8000, 4, 2, 120, ["--window", "boxcar"]),
    # Density and spectrum scaling hide a window's height; no scaling shows it.
    ("kaiser, no scaling", 11025, 4, 2, 160,
     ["--window", "kaiser:8.6", "--segment", "384", "--scaling", "none"]),
    ("kaiser of beta 0", 8000, 4, 2, 160, ["--window", "kaiser:0", "--scaling", "none"]),
    ("tukey 0.6", 8000, 4, 2, 160, ["--window", "tukey:0.6", "--segment", "333"]),
    ("tukey alone", 8000, 4, 2, 160, ["--window", "tukey"]),
    ("tukey 1", 8000, 4, 2, 160, ["--window", "tukey:1", "--segment", "200"]),
    ("tukey 0", 8000, 4, 2, 160, ["--window", "tukey:0", "--segment", "200"]),
    ("linear detrend", 8000, 4, 2, 200, ["--detrend", "linear", "--window", "hann"]),
    ("linear detrend, odd length", 8000, 4, 2, 200, ["--detrend", "linear", "--segment", "99"]),
    ("no detrend", 8000, 4, 2, 200, ["--detrend", "none"]),
    ("spectrum scaling", 8000, 4, 2, 200, ["--scaling", "spectrum", "--window", "hamming"]),
    ("no scaling, odd length", 8000, 4, 2, 200, ["--scaling", "none", "--segment", "201"]),
    ("hop", 16000, 3, 1, 200, ["--hop", "100", "--segment", "400"]),
    ("centred by reflection", 8000, 4, 2, 200,
     ["--center", "reflect", "--segment", "400", "--hop", "160"]),
    ("centred by zeros, odd length", 8000, 4, 2, 200,
     ["--center", "constant", "--segment", "255", "--hop", "64"]),
    ("centred, hop of a whole segment", 8000, 4, 2, 200,
     ["--center", "reflect", "--segment", "200", "--hop", "200"]),
    ("centred, window shorter than the segment", 67, 9, 3, 100,
     ["--center", "reflect", "--segment", "512"]),
    ("centred by zeros, mel, no scaling", 16000, 3, 1, 200,
     ["--center", "constant", "--scaling", "none", "--frequency-scale", "mel", "--bands", "64"]),
    ("htk mel", 16000, 3, 1, 200,
     ["--frequency-scale", "mel", "--mel-formula", "htk", "--segment", "1024"]),
    ("htk mel without norm, a range", 16000, 3, 1, 200,
     ["--frequency-scale", "mel", "--mel-formula", "htk", "--mel-norm", "none",
      "--segment", "1024", "--min-frequency", "100", "--max-frequency", "7000", "--bands", "40"]),
    ("slaney mel without norm", 16000, 3, 1, 200,
     ["--frequency-scale", "mel", "--mel-norm", "none", "--segment", "512"]),
    ("like librosa", 22050, 6, 3, 200, ["--like", "librosa"]),
    ("like librosa, a later window", 22050, 6, 3, 200,
     ["--like", "librosa", "--window", "hamming", "--segment", "1024"]),
]

# For the hop: the same files as the overlap it stands for.
HOP_EQUALS_OVERLAP = [
    (["--segment", "400", "--hop", "100"], ["--segment", "400", "--overlap", "300"]),
    (["--hop", "224"], []),
    (["--segment", "300", "--hop", "300", "--center", "reflect"],
     ["--segment", "300", "--overlap", "0", "--center", "reflect"]),
]

# What the library presets set, as the reference's arguments; both take
# 16-bit samples on the libraries' scale of -1 to 1.
PRESETS = {
    "torchaudio": dict(full_scale=32768, segment=400, hop=200, window="hann", detrend="none", scaling="none",
                       center="reflect", scale="mel", bands=128, formula="htk", norm="none"),
    "librosa": dict(full_scale=32768, segment=2048, hop=512, window="hann", detrend="none", scaling="none",
                    center="constant", scale="mel", bands=128, formula="slaney", norm="slaney"),
}


def analysis_of(options):
    """The reference's arguments for the program's options, in order."""
    values = {}
    names = {"--segment": ("segment", int), "--overlap": ("overlap", int), "--hop": ("hop", int),
             "--min-frequency": ("fmin", float), "--max-frequency": ("fmax", float),
             "--frequency-scale": ("scale", str), "--bands": ("bands", int),
             "--window": ("window", str), "--detrend": ("detrend", str),
             "--scaling": ("scaling", str), "--center": ("center", str),
             "--mel-formula": ("formula", str), "--mel-norm": ("norm", str)}
    for flag, value in zip(options[::2], options[1::2]):
        if flag == "--like":
            values.update(PRESETS[value])
            continue
        key, kind = names[flag]
        values[key] = kind(value)
    return values


def scipy_window(text, length):
    """scipy's get_window for the program's NAME[:PARAM]."""
    name, _, parameter = text.partition(":")
    if name == "tukey" and not parameter:
        return scipy.signal.get_window("tukey", length)
    window = (name, float(parameter)) if parameter else name
    return scipy.signal.get_window(window, length)


def htk_mel(f):
    return 2595 * np.log10(1 + np.asarray(f, dtype=np.float64) / 700)


def hertz_of_htk(m):
    return 700 * (10 ** (np.asarray(m, dtype=np.float64) / 2595) - 1)


def mel_bank(bands, length, rate, fmin, fmax, formula, norm):
    """bands x bins of triangles between mel edges, of area 1 for slaney's norm."""
    to_mel, from_mel = (htk_mel, hertz_of_htk) if formula == "htk" else (mel_of_hertz,
                                                                         hertz_of_mel)
    edges = from_mel(np.linspace(to_mel(fmin), to_mel(fmax), bands + 2))
    f = bin_frequencies(rate, length)
    weights = np.zeros((bands, f.size))
    for i in range(bands):
        rising = (f - edges[i]) / (edges[i + 1] - edges[i])
        falling = (edges[i + 2] - f) / (edges[i + 2] - edges[i + 1])
        weights[i] = np.maximum(0, np.minimum(rising, falling))
        if norm == "slaney":
            weights[i] *= 2 / (edges[i + 2] - edges[i])
    return weights


def reference_power(x, rate, full_scale=1, segment=256, overlap=None, hop=None, window="tukey:0.25",
                    detrend="constant", scaling="density", center="none", fmin=0.0, fmax=None,
                    scale="linear", bands=128, formula="slaney", norm="slaney"):
    """Rows x segments of power: scipy's spectrogram of the window (padded by
    numpy when centred) for density and spectrum scaling, |rfft|^2 of numpy's
    frames otherwise, then the bins or bands asked for."""
    x = np.asarray(x, dtype=np.float64) / full_scale
    if x.size < segment:
        segment, overlap, hop = x.size, x.size // 8, None
    if hop is not None:
        overlap = segment - hop
    if overlap is None:
        overlap = segment // 8
    if center != "none":
        x = np.pad(x, segment // 2, mode=center)
    w = scipy_window(window, segment)
    scipy_detrend = False if detrend == "none" else detrend
    if scaling == "none":
        frames = np.lib.stride_tricks.sliding_window_view(x, segment)[::segment - overlap]
        if scipy_detrend:
            frames = scipy.signal.detrend(frames, type=detrend, axis=-1)
        power = (np.abs(np.fft.rfft(frames * w, axis=-1)) ** 2).T
    else:
        _, _, power = scipy.signal.spectrogram(x, rate, window=w, nperseg=segment,
                                               noverlap=overlap, detrend=scipy_detrend,
                                               scaling=scaling)
    fmax = rate / 2 if fmax is None else fmax
    if scale == "linear":
        f = bin_frequencies(rate, segment)
        return power[(f >= fmin) & (f <= fmax)]
    if scale == "log":
        return filter_bank("log", bands, segment, rate, fmin, fmax) @ power
    return mel_bank(bands, segment, rate, fmin, fmax, formula, norm) @ power


def write_recording(workdir, rate, seconds):
    samples, _, _ = stored(signal(rate, seconds), "s16")
    path = os.path.join(workdir, f"rec{rate}_{seconds}.wav")
    with open(path, "wb") as f:
        f.write(wav_bytes(1, 16, rate, samples, 1))
    return path, samples.astype(np.float64)


def run(program, path, step, out_dir, size, extension, options):
    return subprocess.run(
        [program, path, str(step), out_dir, "--size", str(size), "--format", extension]
        + options, check=True, capture_output=True, text=True).stdout.split()


def check_case(program, workdir, number, case):
    name, rate, seconds, step, size, options = case
    path, samples = write_recording(workdir, rate, seconds)
    analysis = analysis_of(options)
    failures = []
    file_num = 0
    for extension in ("png", "npy"):
        out_dir = os.path.join(workdir, f"case{number}{extension}")
        listed = run(program, path, step, out_dir, size, extension, options)
        file_failures, expected_names = files_failures(
            listed, out_dir, extension, rate, samples, step, size,
            lambda window: reference_power(window, rate, **analysis))
        failures += file_failures
        file_num += len(expected_names)
    if file_num == 0:
        failures.append("the case makes nothing")
    print(("FAIL " if failures else "ok   ") + f"{name}: {file_num} files")
    for failure in failures:
        print("    " + failure)
    return not failures


def check_hop_equals_overlap(program, workdir, number, with_hop, with_overlap):
    path, _ = write_recording(workdir, 16000, 3)
    out = []
    for i, options in enumerate((with_hop, with_overlap)):
        out_dir = os.path.join(workdir, f"hop{number}_{i}")
        run(program, path, 1, out_dir, 100, "npy", options)
        out.append(out_dir)
    names = sorted(os.listdir(out[0]))
    match, mismatch, errors = filecmp.cmpfiles(out[0], out[1], names, shallow=False)
    ok = names and not mismatch and not errors and names == sorted(os.listdir(out[1]))
    print(("ok   " if ok else "FAIL ") + f"{' '.join(with_hop)} equals "
          f"{' '.join(with_overlap) or 'the default'}: {len(match)} files")
    return ok


# For --metadata: options, and the rows and segment layout they give.
METADATA_CASES = [
    ["--segment", "1000", "--overlap", "300", "--min-frequency", "300",
     "--max-frequency", "5000.5"],
    ["--like", "torchaudio", "--hop", "160"],
    ["--frequency-scale", "log", "--bands", "30", "--center", "constant", "--segment", "255"],
]


def expected_rows(rate, segment=256, fmin=0.0, fmax=None, scale="linear", bands=128,
                  formula="slaney", **_):
    """The frequency of each row from the lowest: bins, or the bands' peaks."""
    fmax = rate / 2 if fmax is None else fmax
    if scale == "linear":
        f = bin_frequencies(rate, segment)
        return f[(f >= fmin) & (f <= fmax)]
    if scale == "log":
        low = fmin if fmin > 0 else rate / segment
        return 2 ** np.linspace(np.log2(low), np.log2(fmax), bands + 2)[1:-1]
    to_mel, from_mel = (htk_mel, hertz_of_htk) if formula == "htk" else (mel_of_hertz,
                                                                         hertz_of_mel)
    return from_mel(np.linspace(to_mel(fmin), to_mel(fmax), bands + 2))[1:-1]


def expected_columns(rate, sample_num, segment=256, overlap=None, hop=None, center="none", **_):
    """The centre of each segment in seconds from the window's start, as
    scipy's spectrogram gives its times, less a centred window's pad."""
    hop = hop if hop is not None else segment - (segment // 8 if overlap is None else overlap)
    pad = segment // 2 if center != "none" else 0
    count = (sample_num + 2 * pad - segment) // hop + 1
    return (np.arange(count) * hop + segment / 2 - pad) / rate


def check_metadata(program, workdir):
    """--metadata beside arrays and pictures: its rows and columns those of
    the arrays, at the frequencies and times of the reference; kept by -k."""
    rate, step = 16000, 2
    path, samples = write_recording(workdir, rate, 4)
    failures = []
    for number, options in enumerate(METADATA_CASES):
        analysis = analysis_of(options)
        for extension in ("npy", "png"):
            out_dir = os.path.join(workdir, f"metadata{number}{extension}")
            run(program, path, step, out_dir, 100, extension, options + ["--metadata"])
            with open(os.path.join(out_dir, "metadata.json")) as f:
                meta = json.load(f)
            rows = expected_rows(rate, **analysis)
            columns = expected_columns(rate, step * rate, **analysis)
            if extension == "npy":
                shape = np.load(os.path.join(out_dir, "from_0000_to_0002.npy")).shape
                if shape != (len(meta["row_hertz"]), len(meta["column_seconds"])):
                    failures.append(f"{options}: arrays {shape}, metadata "
                                    f"{len(meta['row_hertz'])} x {len(meta['column_seconds'])}")
            if len(meta["row_hertz"]) != rows.size or not np.allclose(
                    meta["row_hertz"], rows, rtol=1e-12, atol=0):
                failures.append(f"{options} {extension}: rows {meta['row_hertz'][:4]}..., "
                                f"expected {rows[:4]}...")
            if len(meta["column_seconds"]) != columns.size or not np.allclose(
                    meta["column_seconds"], columns, rtol=1e-12, atol=1e-15):
                failures.append(f"{options} {extension}: columns {meta['column_seconds'][:4]}...,"
                                f" expected {columns[:4]}...")
            expected = {"sample_rate": rate, "channel": 0, "recording": path,
                        "format": extension, "window_seconds": step}
            if any(meta[key] != value for key, value in expected.items()):
                failures.append(f"{options}: {meta}")
            if meta["analysis"]["segment"] != analysis.get("segment", 256):
                failures.append(f"{options}: analysis {meta['analysis']}")
    # The range it states is the axis's own, also where an axis's defaults
    # choose it: the rows follow from it.
    for number, options in enumerate([["--frequency-scale", "log"],
                                      ["--frequency-scale", "mel", "--mel-formula", "htk"]]):
        out_dir = os.path.join(workdir, f"metadata_range{number}")
        run(program, path, step, out_dir, 100, "npy", options + ["--metadata"])
        with open(os.path.join(out_dir, "metadata.json")) as f:
            meta = json.load(f)
        stated = meta["analysis"]
        rows = expected_rows(rate, segment=stated["segment"], fmin=stated["min_frequency"],
                             fmax=stated["max_frequency"], scale=stated["frequency_scale"],
                             bands=stated["bands"], formula=stated.get("mel_formula", "slaney"))
        if not np.allclose(meta["row_hertz"], rows, rtol=1e-12, atol=0):
            failures.append(f"{options}: rows {meta['row_hertz'][:4]}... of a range stated as "
                            f"{stated['min_frequency']} to {stated['max_frequency']} Hz")
    # -k keeps the file a run wrote; a run without it writes it again.
    out_dir = os.path.join(workdir, "metadata0npy")
    meta_path = os.path.join(out_dir, "metadata.json")
    with open(meta_path, "w") as f:
        f.write("kept")
    run(program, path, step, out_dir, 100, "npy", METADATA_CASES[0] + ["--metadata", "-k"])
    with open(meta_path) as f:
        if f.read() != "kept":
            failures.append("-k wrote metadata.json again")
    run(program, path, step, out_dir, 100, "npy", METADATA_CASES[0] + ["--metadata"])
    with open(meta_path) as f:
        if f.read() == "kept":
            failures.append("a run without -k kept an old metadata.json")
    if sorted(os.listdir(out_dir)) != ["from_0000_to_0002.npy", "from_0002_to_0004.npy",
                                       "metadata.json"]:
        failures.append(f"files beside the arrays: {sorted(os.listdir(out_dir))}")
    # A batch: one beside each recording's arrays, naming it; none on top.
    other, _ = write_recording(workdir, 8000, 3)
    listing = os.path.join(workdir, "metadata_list.txt")
    with open(listing, "w") as f:
        f.write(f"{path}\n{other}\n")
    out_dir = os.path.join(workdir, "metadata_batch")
    subprocess.run([program, "--batch", listing, str(step), out_dir, "--format", "npy",
                    "--metadata"], check=True, capture_output=True)
    found = {}
    for folder, _, names in os.walk(out_dir):
        if "metadata.json" in names:
            with open(os.path.join(folder, "metadata.json")) as f:
                meta = json.load(f)
            found[meta["recording"]] = (meta["sample_rate"], folder != out_dir and any(
                name.endswith(".npy") for name in names))
    if found != {path: (16000, True), other: (8000, True)}:
        failures.append(f"a batch's metadata files: {found}")
    print(("FAIL " if failures else "ok   ") + f"--metadata: {len(METADATA_CASES)} cases")
    for failure in failures:
        print("    " + failure)
    return not failures


# Level scales: options, and the "levels" metadata.json gives them as.
LEVEL_CASES = [
    ([], {"kind": "fixed", "low": -200, "high": 200, "unit": "10 ln P"}),
    (["--levels", "-90:-10", "--full-scale"],
     {"kind": "decibels", "low": -90, "high": -10, "unit": "dBFS"}),
    (["--levels", "20:100"], {"kind": "decibels", "low": 20, "high": 100, "unit": "dB"}),
    (["--levels", "top:80", "--full-scale"], {"kind": "below_top", "range": 80, "unit": "dBFS"}),
    (["--pcen"], {"kind": "pcen", "low": 0, "high": 2, "unit": "PCEN"}),
    (["--pcen", "--like", "viewing", "--levels", "0.5:3"],
     {"kind": "pcen", "low": 0.5, "high": 3, "unit": "PCEN"}),
    (["--format", "npy"], None),
]


def check_metadata_levels(program, workdir):
    """The level scale as numbers; each file written, in window order, and on
    a scale below the top its levels 0 and 255 in dB from the reference's
    largest power; kept files listed as kept, their peak not known."""
    rate, step = 16000, 1
    path, samples = write_recording(workdir, rate, 3)
    failures = []
    for number, (options, levels) in enumerate(LEVEL_CASES):
        out_dir = os.path.join(workdir, f"levels{number}")
        extension = "npy" if "npy" in options else "png"
        listed = subprocess.run([program, path, str(step), out_dir, "--metadata", "--size", "50"]
                                + options, check=True, capture_output=True, text=True).stdout.split()
        with open(os.path.join(out_dir, "metadata.json")) as f:
            meta = json.load(f)
        if meta["levels"] != levels:
            failures.append(f"{options}: levels {meta['levels']}, expected {levels}")
        names = [os.path.basename(name) for name in listed]
        if [entry["file"] for entry in meta["files"]] != names or any(
                entry["kept"] for entry in meta["files"]):
            failures.append(f"{options}: files {meta['files']}, listed {names}")
        for entry, (start, end, span) in zip(meta["files"], windows(rate, samples.size, step)):
            if (entry["start_second"], entry["end_second"]) != (start, end):
                failures.append(f"{options}: {entry} for seconds {start} to {end}")
            if levels and levels["kind"] == "below_top":
                top = 10 * np.log10(reference_power(samples[span] / 32768, rate).max())
                high, low = entry.get("high"), entry.get("low")
                if high is None or low is None or not (
                        abs(high - top) < 1e-9 and abs(low - (top - 80)) < 1e-9):
                    failures.append(f"{options}: {entry}, expected high {top}")
            elif set(entry) != {"file", "start_second", "end_second", "kept"}:
                failures.append(f"{options}: {entry}")
    # -k: the kept files listed as kept (peaks unknown), the one made anew not.
    out_dir = os.path.join(workdir, "levels3")
    os.remove(os.path.join(out_dir, "from_0001_to_0002.png"))
    subprocess.run([program, path, str(step), out_dir, "--metadata", "--size", "50", "-k"]
                   + LEVEL_CASES[3][0], check=True, capture_output=True)
    with open(os.path.join(out_dir, "metadata.json")) as f:
        files = json.load(f)["files"]
    if [(entry["kept"], entry["high"] is None) for entry in files] != [
            (True, True), (False, False), (True, True)]:
        failures.append(f"-k: {files}")
    print(("FAIL " if failures else "ok   ") + f"--metadata levels and files: "
          f"{len(LEVEL_CASES)} scales")
    for failure in failures:
        print("    " + failure)
    return not failures


def main():
    # scipy warns that a short window is one segment of its own length.
    warnings.simplefilter("ignore", UserWarning)
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        results = [check_case(program, workdir, i, case) for i, case in enumerate(CASES)]
        results += [check_hop_equals_overlap(program, workdir, i, *pair)
                    for i, pair in enumerate(HOP_EQUALS_OVERLAP)]
        results.append(check_metadata(program, workdir))
        results.append(check_metadata_levels(program, workdir))
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()

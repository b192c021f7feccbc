"""The README's Dask recipe on a real cluster of two worker processes: the
files of a --batch run, byte for byte, and its failures gathered."""
import os
import subprocess

import dask.bag
import numpy as np
from dask.distributed import Client, LocalCluster

import sonoslice
from conftest import synthesised, write
from test_write import files_under


def test_a_cluster_writes_what_a_batch_writes(program, tmp_path):
    recordings = []
    for i, seconds in enumerate([7, 10]):
        (tmp_path / "rec" / str(i)).mkdir(parents=True)
        samples = np.round(synthesised(seconds, seed=i) * 20000).astype(np.int16)
        recordings.append(write(tmp_path / "rec" / str(i) / "clip.wav", samples))
    not_a_recording = tmp_path / "rec" / "notes.wav"
    not_a_recording.write_text("not sound")
    recordings.insert(1, str(not_a_recording))
    (tmp_path / "list").write_text("".join(path + "\n" for path in recordings))
    batch = subprocess.run([program, "--batch", str(tmp_path / "list"), "3",
                            str(tmp_path / "batch"), "--metadata", "--colormap", "viridis"],
                           capture_output=True, text=True)
    assert batch.returncode == 1

    out = str(tmp_path / "cluster")

    # The recipe: a recording's files, or why it has none.
    def picture(path):
        folder = os.path.join(out, os.path.splitext(path)[0].lstrip("/"))
        try:
            return path, sonoslice.write(path, 3, folder, metadata=True, colormap="viridis"), None
        except (OSError, ValueError) as e:
            return path, getattr(e, "written", []), str(e)

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        done = dask.bag.from_sequence(recordings, npartitions=3).map(picture).compute()
        workers = len(cluster.workers)
    assert workers == 2

    assert [path for path, _, _ in done] == recordings
    failed = [(path, why) for path, _, why in done if why]
    assert len(failed) == 1 and failed[0][0] == str(not_a_recording)
    assert f"sonoslice: error: {failed[0][1]}" in batch.stderr
    assert [len(written) for _, written, _ in done] == [2, 0, 3]
    assert files_under(out) == files_under(tmp_path / "batch")

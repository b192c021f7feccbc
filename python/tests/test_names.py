"""A recording's name is bytes: metadata.json and the pages stay valid
UTF-8, JSON and HTML whatever they are, a name that is not UTF-8 carries
its exact bytes, and a valid name never looks like one that is not."""
import html.parser
import json
import os
import shutil
import subprocess
import unicodedata

import pytest

NAMES = {
    "overlong": b"\xc0\xafx.wav",
    "encoded surrogate": b"\xed\xa0\x80y.wav",
    "Latin-1 bytes": b"\xff\xfe.wav",
    "the same letters in UTF-8": "\u00ff\u00fe.wav".encode(),
    "a control character": b"a\x1bb.wav",
}


def written_files(folder, ending):
    for root, _, names in os.walk(os.fsencode(folder)):
        for name in names:
            if name.endswith(ending):
                with open(os.path.join(root, name), "rb") as f:
                    yield f.read()


def named(value):
    """Every object of a JSON value that names a recording."""
    if isinstance(value, dict):
        if "recording" in value or "name" in value:
            yield value
        for member in value.values():
            yield from named(member)
    elif isinstance(value, list):
        for item in value:
            yield from named(item)


class SpanBytes(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.bytes = []

    def handle_starttag(self, tag, attrs):
        self.bytes += [value for key, value in attrs if key == "data-bytes"]


@pytest.mark.parametrize("case", NAMES)
def test_every_written_name_is_valid_and_gives_its_bytes_back(case, program, pcm_recording,
                                                              tmp_path):
    source, _ = pcm_recording
    shutil.copy(source, os.path.join(os.fsencode(tmp_path), NAMES[case]))
    # Listed as "./NAME": a list that begins with bytes 0xff 0xfe is taken
    # for an MP3 frame.
    raw = b"./" + NAMES[case]
    (tmp_path / "list").write_bytes(raw + b"\n")
    for options in (["out", "--metadata", "--index"],
                    ["deployment", "--long-term", "1", "--metadata", "--index"]):
        subprocess.run([program, "--batch", "list", "3"] + options, cwd=tmp_path, check=True,
                       capture_output=True)
    try:
        text_name = raw.decode("utf-8")
    except UnicodeDecodeError:
        text_name = None
    jsons = list(written_files(tmp_path, b".json"))
    assert len(jsons) == 2
    for written in jsons:
        members = list(named(json.loads(written.decode("utf-8"))))
        assert members
        for member in members:
            key = "recording" if "recording" in member else "name"
            assert member[key] == raw.decode("utf-8", "replace")
            if text_name is None:
                assert bytes.fromhex(member[key + "_bytes"]) == raw
            else:
                assert key + "_bytes" not in member
    pages = list(written_files(tmp_path, b".html"))
    assert len(pages) == 3  # the recording's, the batch's and the deployment's
    shown_exactly = text_name is not None and text_name.isprintable()
    for written in pages:
        page = written.decode("utf-8")
        assert not [c for c in page if unicodedata.category(c) == "Cc" and c not in "\t\n\r\f"]
        spans = SpanBytes()
        spans.feed(page)
        assert spans.bytes == ([] if shown_exactly else [raw.hex()] * len(spans.bytes))
        assert spans.bytes or shown_exactly

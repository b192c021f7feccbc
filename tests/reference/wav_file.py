"""The one WAV writer of the Python tests and measurements: a plain RIFF
WAVE header with a 16-byte "fmt " chunk, and whole files of samples."""
import struct


def riff_header(format_tag, channel_num, rate, bits, data_size):
    """The 44 bytes before `data_size` bytes of samples."""
    block_align = channel_num * bits // 8
    fmt = struct.pack("<HHIIHH", format_tag, channel_num, rate, rate * block_align,
                      block_align, bits)
    riff_size = 4 + 8 + len(fmt) + 8 + data_size + data_size % 2
    return (b"RIFF" + struct.pack("<I", riff_size) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_size))


def wav_bytes(format_tag, bits, rate, interleaved, channel_num):
    """A whole file of numpy samples, interleaved, in their stored type (24-bit
    samples given as 32-bit integers)."""
    if bits == 24:
        raw = interleaved.astype("<i4").tobytes()
        data = b"".join(raw[i:i + 3] for i in range(0, len(raw), 4))
    else:
        data = interleaved.tobytes()
    pad = b"\0" if len(data) % 2 else b""
    return riff_header(format_tag, channel_num, rate, bits, len(data)) + data + pad

"""Standard MIDI Files written by the tests themselves."""

import struct


def number(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events, end=True):
    """An MTrk chunk of (delta ticks, event bytes), ended by End of Track."""
    body = b"".join(number(delta) + data for delta, data in events)
    if end:
        body += number(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def tempo(us_per_quarter):
    return b"\xff\x51\x03" + us_per_quarter.to_bytes(3, "big")


def smf(kind, tracks, division=480):
    return b"MThd" + struct.pack(">IHHH", 6, kind, len(tracks), division) + b"".join(tracks)


def rmid(data):
    """A Standard MIDI File in a RIFF RMID wrapping."""
    chunk = b"data" + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"RMID" + chunk


def notes(count, ticks, channel=0, key=60, program=0):
    """A program change, then `count` notes one after another, each held
    for `ticks`."""
    events = [(0, bytes([0xC0 | channel, program]))]
    for i in range(count):
        events.append((0, bytes([0x90 | channel, key + 2 * i, 100])))
        events.append((ticks, bytes([0x80 | channel, key + 2 * i, 0])))
    return events


# A song of four eighth notes at 120 beats a minute, then four at 240:
# 4 * 0.25 + 4 * 0.125 = 1.5 s.
def tempo_change_song(kind):
    first = notes(4, 240)
    second = notes(4, 240, key=72)[1:]
    if kind == 0:
        return smf(0, [track([(0, tempo(500000))] + first + [(0, tempo(250000))] + second)])
    # Type 1: the tempo map in a track of its own, the notes in two others.
    tempo_track = track([(0, tempo(500000)), (960, tempo(250000))])
    return smf(1, [tempo_track, track(first), track([(960, b"\xc1\x28")] +
                                                     [(d, bytes([e[0] | 1]) + e[1:])
                                                      for d, e in second])])


TEMPO_CHANGE_SECONDS = 1.5


def smpte_song():
    """25 frames a second, 40 ticks a frame: a tick is a millisecond; two
    notes of 500 ticks: 1 s."""
    division = (256 - 25) << 8 | 40
    return smf(0, [track(notes(2, 500))], division=division)


SMPTE_SECONDS = 1.0

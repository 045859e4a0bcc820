#!/usr/bin/env python3
# How much of the sample data that FluidSynth holds for a song (every sample of each preset the
# song chooses) its notes can reach: the zones whose key and velocity ranges hold a note the
# song plays on that preset. What a SoundFont layer that loads by zone instead of by preset
# would hold.
#   bench/sample_reach.py SOUNDFONT.sf2 SONG.mid
import struct
import sys

KEY_RANGE, VEL_RANGE, INSTRUMENT, SAMPLE_ID = 43, 44, 41, 53
DRUM_BANK = 128


def riff_chunks(buf, off, end):
    while off < end:
        cid, size = buf[off:off + 4], struct.unpack_from('<I', buf, off + 4)[0]
        yield cid, off + 8, size
        off += 8 + size + (size & 1)


def read_soundfont(path):
    data = open(path, 'rb').read()
    pdta = {}
    for cid, off, size in riff_chunks(data, 12, len(data)):
        if cid == b'LIST' and data[off:off + 4] == b'pdta':
            for sub, o, s in riff_chunks(data, off + 4, off + size):
                pdta[sub.decode()] = data[o:o + s]

    def records(name, fmt):
        n = struct.calcsize(fmt)
        return [struct.unpack_from(fmt, pdta[name], i) for i in range(0, len(pdta[name]), n)]

    return {name: records(name, fmt) for name, fmt in [
        ('phdr', '<20sHHHIII'), ('pbag', '<HH'), ('pgen', '<HH'),
        ('inst', '<20sH'), ('ibag', '<HH'), ('igen', '<HH'), ('shdr', '<20sIIIIIBbHH')]}


def zones(bags, gens, first, last, target):
    """(key range, velocity range, target) of each zone; a global zone has no target."""
    out = []
    for z in range(first, last):
        keys, vels, tgt = (0, 127), (0, 127), None
        for oper, amount in gens[bags[z][0]:bags[z + 1][0]]:
            if oper == KEY_RANGE:
                keys = (amount & 255, amount >> 8)
            elif oper == VEL_RANGE:
                vels = (amount & 255, amount >> 8)
            elif oper == target:
                tgt = amount
        if tgt is not None:
            out.append((keys, vels, tgt))
    return out


def vlq(buf, off):
    value = 0
    while True:
        c = buf[off]
        off += 1
        value = (value << 7) | (c & 127)
        if c < 128:
            return value, off


def notes_by_program(path, presets):
    """{(bank, program): {(key, velocity)}} as FluidSynth would choose the presets."""
    m = open(path, 'rb').read()
    tracks = struct.unpack_from('>H', m, 10)[0]
    off, played = 14, {}
    for _ in range(tracks):
        size = struct.unpack_from('>I', m, off + 4)[0]
        o, end, off = off + 8, off + 8 + size, off + 8 + size
        program, bank, status = [0] * 16, [0] * 16, 0
        while o < end:
            _, o = vlq(m, o)
            if m[o] >= 0x80:
                status = m[o]
                o += 1
            if status == 0xFF:
                length, o = vlq(m, o + 1)
                o += length
                continue
            if status in (0xF0, 0xF7):
                length, o = vlq(m, o)
                o += length
                continue
            ch, kind = status & 15, status & 0xF0
            if kind in (0xC0, 0xD0):
                a, b = m[o], 0
                o += 1
            else:
                a, b = m[o], m[o + 1]
                o += 2
            if kind == 0xC0:
                program[ch] = a
            elif kind == 0xB0 and a == 0:
                bank[ch] = b
            elif kind == 0x90 and b > 0:
                key = (DRUM_BANK, program[ch]) if ch == 9 else (bank[ch], program[ch])
                if key not in presets:  # FluidSynth's stand-ins
                    key = (DRUM_BANK, 0) if ch == 9 else (0, program[ch])
                if key not in presets:
                    key = (0, 0)
                played.setdefault(key, set()).add((a, b))
    return played


def main():
    sf = read_soundfont(sys.argv[1])
    phdr, inst, shdr = sf['phdr'], sf['inst'], sf['shdr']
    presets = {(phdr[i][2], phdr[i][1]): zones(sf['pbag'], sf['pgen'], phdr[i][3],
                                               phdr[i + 1][3], INSTRUMENT)
               for i in range(len(phdr) - 1)}
    played = notes_by_program(sys.argv[2], presets)
    whole, reached = set(), set()
    for key, notes in played.items():
        for keys, vels, i in presets[key]:
            for ikeys, ivels, s in zones(sf['ibag'], sf['igen'], inst[i][1], inst[i + 1][1],
                                         SAMPLE_ID):
                whole.add(s)
                if any(keys[0] <= k <= keys[1] and vels[0] <= v <= vels[1] and
                       ikeys[0] <= k <= ikeys[1] and ivels[0] <= v <= ivels[1]
                       for k, v in notes):
                    reached.add(s)

    def size(samples):
        return sum((shdr[s][2] - shdr[s][1]) * 2 for s in samples) / 1e6

    print(f"{len(played)} presets: their samples {size(whole):.1f} MB ({len(whole)}), "
          f"reached by the song's notes {size(reached):.1f} MB ({len(reached)})")


main()

#!/usr/bin/env python3
"""Build step: turns one OpenAI .tiktoken rank file into the binary table that the program embeds.

The .tiktoken file is checked against its published SHA-256 digest first; a wrong file fails the
build. The output is read in place at run time (no parsing, no base64), see encoder/tabela_ranks.h:

    header   8 x u32: magic "VRK2", number of ranks (largest rank + 1), number of hash slots
             (a power of two), length of the byte area, then zeros
    offsets  u32[ranks + 1]: the bytes of rank r are bytes[offsets[r] .. offsets[r + 1]),
             padded with zeros to a multiple of four words (so the slots start 16-aligned)
    slots    16 bytes each: u64 first eight bytes of the token (zeros above a shorter one),
             u32 fingerprint, u32 (rank + 1) | (token length << 24); open addressing with linear
             probing, keyed by hash_bytes(); a zero last word marks an empty slot
    bytes    the token bytes, in rank order, then at least 8 zero bytes

All integers are little-endian. hash_bytes must stay identical to the C++ one in tabela_ranks.h.
"""
import argparse
import base64
import hashlib
import struct
import sys

M64 = (1 << 64) - 1


def hash_bytes(b: bytes) -> int:
    h = (len(b) * 0x9E3779B97F4A7C15) & M64
    for i in range(0, len(b), 8):
        w = int.from_bytes(b[i : i + 8].ljust(8, b"\0"), "little")
        h = ((h ^ w) * 0xBF58476D1CE4E5B9) & M64
        h ^= h >> 31
    h = ((h ^ (h >> 33)) * 0xFF51AFD7ED558CCD) & M64
    h ^= h >> 33
    return h


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--entrada", required=True)
    ap.add_argument("--sha256", required=True)
    ap.add_argument("--saida", required=True)
    a = ap.parse_args()

    dados = open(a.entrada, "rb").read()
    digest = hashlib.sha256(dados).hexdigest()
    if digest != a.sha256:
        print(f"{a.entrada}: SHA-256 {digest}, esperado {a.sha256}", file=sys.stderr)
        return 1

    tokens = {}
    for linha in dados.splitlines():
        if not linha:
            continue
        b64, rank = linha.split(b" ")
        tokens[int(rank)] = base64.b64decode(b64, validate=True)
    n_ranks = max(tokens) + 1
    if len(set(tokens.values())) != len(tokens):
        print(f"{a.entrada}: token repetido", file=sys.stderr)
        return 1

    n_slots = 1
    while n_slots < 2 * len(tokens):
        n_slots *= 2
    if n_ranks >= 1 << 24 or max(len(t) for t in tokens.values()) >= 256:
        print(f"{a.entrada}: ranks ou tokens grandes demais para a tabela", file=sys.stderr)
        return 1
    slots = [(0, 0, 0)] * n_slots
    offsets = [0]
    area = bytearray()
    for r in range(n_ranks):
        t = tokens.get(r, b"")
        area += t
        offsets.append(len(area))
        if r in tokens:
            h = hash_bytes(t)
            i = h & (n_slots - 1)
            while slots[i][2] != 0:
                i = (i + 1) & (n_slots - 1)
            inicio = int.from_bytes(t[:8].ljust(8, b"\0"), "little")
            slots[i] = (inicio, h >> 32, (r + 1) | (len(t) << 24))
    # Zero padding after the last token, to a whole number of 8-byte words.
    area += b"\0" * 8
    while len(area) % 8:
        area.append(0)

    with open(a.saida, "wb") as f:
        f.write(struct.pack("<8I", 0x324B5256, n_ranks, n_slots, len(area), 0, 0, 0, 0))
        f.write(struct.pack(f"<{len(offsets)}I", *offsets))
        f.write(b"\0\0\0\0" * (-len(offsets) % 4))
        f.write(b"".join(struct.pack("<QII", w, fp, r) for w, fp, r in slots))
        f.write(area)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Build step: turns one OpenAI .tiktoken rank file into the binary table that the program embeds.

The .tiktoken file is checked against its published SHA-256 digest first; a wrong file fails the
build. The output is read in place at run time (no parsing, no base64), see encoder/tabela_ranks.h:

    header   10 x u32: magic "VRKA", number of ranks (largest rank + 1), number of hash slots
             (a power of two), length of the byte area, length of the longest token, number of
             u64 words of the filter (a power of two), number of two-byte tokens, number of u64
             words of the trigram filter (a power of two, or 0 for none), number of join slots
             (a power of two), number of u64 words of the join filter (a power of two)
    bytes1   u32[256]: the rank of each single byte, so that a start reads 1 KiB, not 256 slots
    offsets  u32[ranks + 1]: the bytes of rank r are bytes[offsets[r] .. offsets[r + 1])
    slots    16 bytes each, open addressing with linear probing keyed by hash_bytes(), at most
             four in five in use. A slot starts with u32 length | (rank + 1) << 8 (0: empty);
             a token of up to 12 bytes follows in the slot itself, zero-padded; a longer one
             is u32 fingerprint (hash_bytes(t) >> 32), u32 offset of its bytes, u32 zero
    bytes    the token bytes, in rank order, then zeros up to a multiple of 8
    filter   u64[words]: for every token t, with h = hash_bytes(t) and k = (h >> 32) % (64 *
             words), bits k % 64, (h >> 20) % 64 and (h >> 26) % 64 of word k // 64 are set, so
             most strings that are no token are told apart without reading the slots
    pairs    the two-byte tokens, indexed by their two bytes k = first << 8 | second:
             u64[1024] with bit k set for each, then u32[65536] the rank of each (0xFFFFFFFF
             where the two bytes make no token). Merging a piece starts by looking up every
             pair of neighbouring bytes: one read each, in the first byte's 1 KiB row
    chars3   u64[1024]: bit c set when the three bytes of the UTF-8 form of code point c
             (E0-EF, 80-BF, 80-BF: c = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)) are
             one token. Ideographs and the other characters of three bytes are told apart in
             8 KiB, where the hash table is megabytes
    trigrams u64[words]: for every three bytes in a row x of every token t, with k =
             hash_trigram(x), bits k % 64 and hash_trigram_2(x) of word k // 64 are set, so that
             a place in a piece that no token can span is known from the three bytes on either
             side of it. Made only for a table whose every token is its own merge (merging its
             bytes gives back that one token), which the counter then relies on for the parts it
             cuts a piece into; the build fails for a table without it.
    join filter u64[words]: for every join, the four bits of padroes_juncoes()[(h >> 9) % 1024]
             are set in word (h >> 21) % words, h = hash_par(a, b)
    joins    u64 slots (at least two), open addressing with linear probing from the top
             log2(slots) bits of hash_par(a, b), at most four in five in use:
             a << 42 | b << 21 | (t + 1) (0: empty) for every token t of two or more bytes, a and
             b being the two tokens that the last step of merging t's bytes joins. Within a
             piece, the merges inside what becomes one token are those of that token's bytes on
             their own, so two neighbouring tokens are ever joined only when they are that last
             step of the token they make: a merge looks up the ranks of the two, not their bytes.
    quadras  u64[words], to the end of the table (no words: none; else a power of two): for
             every four bytes in a row x of every token, and for every token x of three bytes,
             with k = hash_quadra(x), bits k % 64 and hash_quadra_2(x) of word k // 64 are set.
             A place in a piece is spanned by no token when no token is the two bytes around it,
             nor one of the two runs of three, nor holds one of the three runs of four: a finer
             test than the trigrams' where scripts of three bytes per character share the same
             few bytes.

The header's magic says which layout this is: "VRKA" since the quadras follow the joins ("VRK9"
ended with the joins, and its join filter already took its bits from padroes_juncoes, which it
took from four parts of the hash in "VRK8").

All integers are little-endian. hash_bytes, hash_trigram, hash_quadra, hash_par and padroes_juncoes
must stay identical to the C++ ones in tabela_ranks.h.
"""
import argparse
import base64
import hashlib
import struct
import sys

M64 = (1 << 64) - 1


def hash_bytes(b: bytes) -> int:
    h = (len(b) * 0x9E3779B97F4A7C15) & M64
    for i in range(0, len(b), 16):
        a = int.from_bytes(b[i : i + 8].ljust(8, b"\0"), "little")
        c = int.from_bytes(b[i + 8 : i + 16].ljust(8, b"\0"), "little")
        h = (((h ^ a) * 0xBF58476D1CE4E5B9) ^ (c * 0x94D049BB133111EB)) & M64
    h = ((h ^ (h >> 33)) * 0xFF51AFD7ED558CCD) & M64
    h ^= h >> 33
    return h


# Bits of the trigram filter: 2^20 (128 KiB). The encodings' tokens hold 27 000 (cl100k_base) to
# 46 000 (o200k_base) different trigrams, so about one bit in twenty-five is set.
BITS_TRIGRAMAS = 20


def hash_trigram(b: bytes, bits: int) -> int:
    v = b[0] | b[1] << 8 | b[2] << 16
    return ((v * 0x9E3779B1) & 0xFFFFFFFF) >> (32 - bits)


def hash_trigram_2(b: bytes) -> int:
    v = b[0] | b[1] << 8 | b[2] << 16
    return ((v * 0x85EBCA77) & 0xFFFFFFFF) >> 26


# Bits of the filter of four-byte sequences and three-byte tokens: 2^21 (256 KiB). The encodings'
# tokens hold 54 000 (cl100k_base) to 103 000 (o200k_base) different sequences of four bytes, and
# 12 000 to 18 000 tokens are three bytes long: about one bit in eight is set.
BITS_QUADRAS = 21


def hash_quadra(b: bytes, bits: int) -> int:
    """First bit of four bytes (a sequence inside a token) or of three (a token of three bytes) in
    the filter of quadras: the word is this bit's, the second bit is hash_quadra_2's."""
    if len(b) == 4:
        v = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
        return ((v * 0x9E3779B1) & 0xFFFFFFFF) >> (32 - bits)
    v = b[0] | b[1] << 8 | b[2] << 16
    return ((v * 0x27D4EB2F) & 0xFFFFFFFF) >> (32 - bits)


def hash_quadra_2(b: bytes) -> int:
    if len(b) == 4:
        v = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
        return ((v * 0x85EBCA77) & 0xFFFFFFFF) >> 26
    v = b[0] | b[1] << 8 | b[2] << 16
    return ((v * 0x165667B1) & 0xFFFFFFFF) >> 26


def merge(t: bytes, rank_de: dict) -> tuple:
    """Byte-pair merge of t: the adjacent pair of lowest rank first, the leftmost on ties. Gives the
    parts and the two joined by the last merge (None when nothing merged)."""
    partes = [t[i : i + 1] for i in range(len(t))]
    ultima = None
    while len(partes) > 1:
        melhor = None
        for i in range(len(partes) - 1):
            r = rank_de.get(partes[i] + partes[i + 1])
            if r is not None and (melhor is None or r < melhor[0]):
                melhor = (r, i)
        if melhor is None:
            break
        i = melhor[1]
        ultima = (partes[i], partes[i + 1])
        partes[i : i + 2] = [partes[i] + partes[i + 1]]
    return partes, ultima


# Ranks in a pair slot take 21 bits each (see the layout above).
BITS_RANK_PAR = 21


def hash_par(a: int, b: int) -> int:
    return ((a * 0x9E3779B97F4A7C15) ^ (b * 0xBF58476D1CE4E5B9)) & M64


def padroes_juncoes() -> list:
    """The 1024 words of four bits each that the join filter sets and tests: xorshift32 (13, 17, 5)
    from 2463534242, one bit (x % 64) per step, until the word has four different bits."""
    x = 2463534242
    padroes = []
    for _ in range(1024):
        m = 0
        while bin(m).count("1") < 4:
            x ^= (x << 13) & 0xFFFFFFFF
            x ^= x >> 17
            x ^= (x << 5) & 0xFFFFFFFF
            m |= 1 << (x % 64)
        padroes.append(m)
    return padroes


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

    rank_de = {t: r for r, t in tokens.items()}
    faltam = [b for b in range(256) if bytes([b]) not in rank_de]
    if faltam:
        print(f"{a.entrada}: bytes sem token: {faltam}", file=sys.stderr)
        return 1
    # A rank takes 21 bits in a join slot (see the layout above), one value of which is kept free.
    if n_ranks >= (1 << BITS_RANK_PAR) - 1 or max(map(len, tokens.values())) > 255:
        print(f"{a.entrada}: rank ou token grande demais para a tabela", file=sys.stderr)
        return 1
    # The last merge of each token of two or more bytes: the only two tokens whose join makes it.
    juncoes = []
    outros = []
    for r, t in tokens.items():
        if len(t) < 2:
            continue
        partes, ultima = merge(t, rank_de)
        if len(partes) != 1:
            outros.append(t)
        else:
            juncoes.append((rank_de[ultima[0]], rank_de[ultima[1]], r))
    if outros:
        print(f"{a.entrada}: tokens que não são a própria mesclagem: {outros[:5]}", file=sys.stderr)
        return 1
    n_slots = 1
    while 4 * n_slots < 5 * len(tokens):
        n_slots *= 2
    slots = [b"\0" * 16] * n_slots
    offsets = [0]
    area = bytearray()
    for r in range(n_ranks):
        t = tokens.get(r, b"")
        area += t
        offsets.append(len(area))
        if r in tokens:
            h = hash_bytes(t)
            i = h & (n_slots - 1)
            while slots[i][:4] != b"\0\0\0\0":
                i = (i + 1) & (n_slots - 1)
            info = len(t) | (r + 1) << 8
            if len(t) <= 12:
                slots[i] = struct.pack("<I12s", info, t)
            else:
                slots[i] = struct.pack("<IIII", info, h >> 32, offsets[r], 0)
    # Ten bits of filter per token, three of them set in one word: 49 strings in 50 that are no
    # token stop at the filter.
    filtro_palavras = 1
    while 64 * filtro_palavras < 10 * len(tokens):
        filtro_palavras *= 2
    filtro = [0] * filtro_palavras
    for t in tokens.values():
        h = hash_bytes(t)
        bit = (h >> 32) % (64 * filtro_palavras)
        filtro[bit // 64] |= 1 << (bit % 64) | 1 << (h >> 20) % 64 | 1 << (h >> 26) % 64
    while len(area) % 8:
        area.append(0)
    pares = sorted((t[0] << 8 | t[1], r) for t, r in rank_de.items() if len(t) == 2)
    bits_pares = [0] * 1024
    for k, _ in pares:
        bits_pares[k // 64] |= 1 << (k % 64)
    ranks_pares = [0xFFFFFFFF] * 65536
    for k, r in pares:
        ranks_pares[k] = r
    caracteres3 = [0] * 1024
    for t in rank_de:
        if len(t) == 3 and 0xE0 <= t[0] <= 0xEF and t[1] & 0xC0 == 0x80 and t[2] & 0xC0 == 0x80:
            c = (t[0] & 0x0F) << 12 | (t[1] & 0x3F) << 6 | (t[2] & 0x3F)
            caracteres3[c // 64] |= 1 << (c % 64)
    trigramas = [0] * (1 << (BITS_TRIGRAMAS - 6))
    for t in tokens.values():
        for i in range(len(t) - 2):
            bit = hash_trigram(t[i : i + 3], BITS_TRIGRAMAS)
            trigramas[bit // 64] |= 1 << (bit % 64) | 1 << hash_trigram_2(t[i : i + 3])
    quadras = [0] * (1 << (BITS_QUADRAS - 6))
    for t in tokens.values():
        sequencias = [t[i : i + 4] for i in range(len(t) - 3)] + ([t] if len(t) == 3 else [])
        for x in sequencias:
            bit = hash_quadra(x, BITS_QUADRAS)
            quadras[bit // 64] |= 1 << (bit % 64) | 1 << hash_quadra_2(x)
    # The joins: open addressing with linear probing, at most four slots in five in use, and a
    # filter of at least ten bits per join.
    n_juncoes = 2
    while 4 * n_juncoes < 5 * len(juncoes):
        n_juncoes *= 2
    slots_juncoes = [0] * n_juncoes
    palavras_filtro_juncoes = 1
    while 64 * palavras_filtro_juncoes < 10 * len(juncoes):
        palavras_filtro_juncoes *= 2
    filtro_juncoes = [0] * palavras_filtro_juncoes
    padroes = padroes_juncoes()
    for esquerda, direita, r in juncoes:
        h = hash_par(esquerda, direita)
        i = h >> (64 - (n_juncoes.bit_length() - 1))
        while slots_juncoes[i]:
            i = (i + 1) & (n_juncoes - 1)
        slots_juncoes[i] = esquerda << 2 * BITS_RANK_PAR | direita << BITS_RANK_PAR | (r + 1)
        filtro_juncoes[(h >> 21) % palavras_filtro_juncoes] |= padroes[(h >> 9) % 1024]

    with open(a.saida, "wb") as f:
        f.write(struct.pack(
                "<10I",
                0x414B5256,
                n_ranks,
                n_slots,
                len(area),
                max(map(len, tokens.values())),
                filtro_palavras,
                len(pares),
                len(trigramas),
                n_juncoes,
                palavras_filtro_juncoes,
            ))
        f.write(struct.pack("<256I", *(rank_de[bytes([b])] for b in range(256))))
        f.write(struct.pack(f"<{len(offsets)}I", *offsets))
        if len(offsets) % 2:
            f.write(b"\0\0\0\0")
        f.write(b"".join(slots))
        f.write(area)
        f.write(struct.pack(f"<{filtro_palavras}Q", *filtro))
        f.write(struct.pack("<1024Q", *bits_pares))
        f.write(struct.pack("<65536I", *ranks_pares))
        f.write(struct.pack("<1024Q", *caracteres3))
        f.write(struct.pack(f"<{len(trigramas)}Q", *trigramas))
        f.write(struct.pack(f"<{palavras_filtro_juncoes}Q", *filtro_juncoes))
        f.write(struct.pack(f"<{n_juncoes}Q", *slots_juncoes))
        f.write(struct.pack(f"<{len(quadras)}Q", *quadras))
    return 0


if __name__ == "__main__":
    sys.exit(main())

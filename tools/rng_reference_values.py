#!/usr/bin/env python3
"""Reference outputs for the random-number tests, computed once by an
implementation written independently of the C++ code (python3, stdlib only).
The tests never run this script; they hold the numbers it prints.

Each algorithm is first checked against published values where they exist
(the MT19937 and MT19937-64 reference sequences, the Threefry known-answer
vectors with all-zero inputs, the MurmurHash3 verification codes)."""

M32 = (1 << 32) - 1
M64 = (1 << 64) - 1


def fmix64(x):
    x ^= x >> 33
    x = (x * 0xff51afd7ed558ccd) & M64
    x ^= x >> 33
    x = (x * 0xc4ceb9fe1a85ec53) & M64
    x ^= x >> 33
    return x


def fmix32(h):
    h ^= h >> 16
    h = (h * 0x85ebca6b) & M32
    h ^= h >> 13
    h = (h * 0xc2b2ae35) & M32
    h ^= h >> 16
    return h


def rotl(x, r, bits):
    mask = (1 << bits) - 1
    return ((x << r) | (x >> (bits - r))) & mask


# ---- MurmurHash3 ----
def murmur3_x86_32(data, seed):
    c1, c2 = 0xcc9e2d51, 0x1b873593
    h = seed
    n = len(data) // 4
    for i in range(n):
        k = int.from_bytes(data[4 * i:4 * i + 4], 'little')
        k = rotl((k * c1) & M32, 15, 32) * c2 & M32
        h ^= k
        h = (rotl(h, 13, 32) * 5 + 0xe6546b64) & M32
    tail = data[4 * n:]
    k = 0
    for j in reversed(range(len(tail))):
        k ^= tail[j] << (8 * j)
    if tail:
        k = rotl((k * c1) & M32, 15, 32) * c2 & M32
        h ^= k
    h ^= len(data)
    return fmix32(h)


def murmur3_x64_128(data, seed):
    c1, c2 = 0x87c37b91114253d5, 0x4cf5ad432745937f
    h1 = h2 = seed
    n = len(data) // 16
    for i in range(n):
        k1 = int.from_bytes(data[16 * i:16 * i + 8], 'little')
        k2 = int.from_bytes(data[16 * i + 8:16 * i + 16], 'little')
        k1 = rotl(k1 * c1 & M64, 31, 64) * c2 & M64
        h1 ^= k1
        h1 = (rotl(h1, 27, 64) + h2) & M64
        h1 = (h1 * 5 + 0x52dce729) & M64
        k2 = rotl(k2 * c2 & M64, 33, 64) * c1 & M64
        h2 ^= k2
        h2 = (rotl(h2, 31, 64) + h1) & M64
        h2 = (h2 * 5 + 0x38495ab5) & M64
    tail = data[16 * n:]
    k1 = k2 = 0
    for j in reversed(range(len(tail))):
        if j >= 8:
            k2 ^= tail[j] << (8 * (j - 8))
        else:
            k1 ^= tail[j] << (8 * j)
    if len(tail) > 8:
        k2 = rotl(k2 * c2 & M64, 33, 64) * c1 & M64
        h2 ^= k2
    if tail:
        k1 = rotl(k1 * c1 & M64, 31, 64) * c2 & M64
        h1 ^= k1
    h1 ^= len(data)
    h2 ^= len(data)
    h1 = (h1 + h2) & M64
    h2 = (h2 + h1) & M64
    h1 = fmix64(h1)
    h2 = fmix64(h2)
    h1 = (h1 + h2) & M64
    h2 = (h2 + h1) & M64
    return h1, h2


def smhasher_verification(hash_bytes):
    """SMHasher's verification code: hash keys 0..255 bytes long with seed
    256 - length, hash the concatenated hashes with seed 0, take 32 bits."""
    key = bytes(range(256))
    out = b''
    for i in range(256):
        out += hash_bytes(key[:i], 256 - i)
    return int.from_bytes(hash_bytes(out, 0)[:4], 'little')


assert smhasher_verification(lambda d, s: murmur3_x86_32(d, s).to_bytes(4, 'little')) == 0xB0F57EE3
assert smhasher_verification(
    lambda d, s: b''.join(h.to_bytes(8, 'little') for h in murmur3_x64_128(d, s))) == 0x6384BA69


def words_bytes(words):
    return b''.join(w.to_bytes(8, 'little') for w in words)


def murmur3_128_words(words, seed):
    """The library's word form: an odd last word is paired with fmix64(seed)."""
    if len(words) % 2:
        words = list(words) + [fmix64(seed)]
    h1, h2 = murmur3_x64_128(words_bytes(words), seed)
    return h1 ^ h2


# ---- Mersenne Twister ----
def mt32_outputs(words, count):
    mt = list(words)
    pos = 624
    out = []
    while len(out) < count:
        if pos >= 624:
            for k in range(624):
                y = (mt[k] & 0x80000000) | (mt[(k + 1) % 624] & 0x7fffffff)
                mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ (0x9908b0df if y & 1 else 0)
            pos = 0
        y = mt[pos]
        pos += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9d2c5680
        y ^= (y << 15) & 0xefc60000
        y ^= y >> 18
        if y:
            out.append(y)
    return out


def mt_init_2002(s):
    mt = [s]
    for i in range(1, 624):
        mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & M32)
    return mt


def mt_init_1998(s):
    mt = [s]
    for i in range(1, 624):
        mt.append((69069 * mt[-1]) & M32)
    return mt


def mt64_outputs(s, count, key=None, second_key=None):
    mt = [s]
    for i in range(1, 312):
        mt.append((0x5851f42d4c957f2d * (mt[-1] ^ (mt[-1] >> 62)) + i) & M64)
    for k, tag in ((second_key, 255), (key, 15)):
        if k:
            mt = [murmur3_128_words([i, tag, k], mt[i]) for i in range(312)]
    out = []
    pos = 312
    while len(out) < count:
        if pos >= 312:
            for k in range(312):
                y = (mt[k] & 0xffffffff80000000) | (mt[(k + 1) % 312] & 0x7fffffff)
                mt[k] = mt[(k + 156) % 312] ^ (y >> 1) ^ (0xb5026f5aa96619e9 if y & 1 else 0)
            pos = 0
        x = mt[pos]
        pos += 1
        x ^= (x >> 29) & 0x5555555555555555
        x ^= (x << 17) & 0x71d67fffeda60000
        x ^= (x << 37) & 0xfff7eee000000000
        x ^= x >> 43
        out.append(x & M64)
    return out


def mt32_keyed(words, key, tag):
    return [murmur3_x86_32(i.to_bytes(4, 'little') + tag.to_bytes(4, 'little') + key.to_bytes(4, 'little'),
                           words[i]) for i in range(624)]


mt = mt32_outputs(mt_init_2002(5489), 10000)
assert mt[0] == 3499211612 and mt[9999] == 4123659995
mt98 = mt32_outputs(mt_init_1998(4357), 10000)
assert mt98[0] == 3510405877
mt64 = mt64_outputs(5489, 10000)
assert mt64[0] == 14514284786278117030 and mt64[9999] == 9981545732273789042


# ---- Threefry ----
R2X64 = [16, 42, 12, 31, 16, 32, 24, 21]
R2X32 = [13, 15, 26, 6, 17, 29, 16, 24]
R4X64 = [(14, 16), (52, 57), (23, 40), (5, 37), (25, 33), (46, 12), (58, 22), (32, 32)]


def threefry2(ctr, key, bits, rot):
    mask = (1 << bits) - 1
    parity = 0x1bd11bdaa9fc1a22 >> (64 - bits)
    ks = [key[0], key[1], parity ^ key[0] ^ key[1]]
    x0 = (ctr[0] + ks[0]) & mask
    x1 = (ctr[1] + ks[1]) & mask
    for r in range(20):
        x0 = (x0 + x1) & mask
        x1 = rotl(x1, rot[r % 8], bits) ^ x0
        if r % 4 == 3:
            j = (r + 1) // 4
            x0 = (x0 + ks[j % 3]) & mask
            x1 = (x1 + ks[(j + 1) % 3] + j) & mask
    return [x0, x1]


def threefry4x64(ctr, key):
    ks = key + [0x1bd11bdaa9fc1a22 ^ key[0] ^ key[1] ^ key[2] ^ key[3]]
    x = [(ctr[i] + ks[i]) & M64 for i in range(4)]
    for r in range(20):
        a, b = (1, 3) if r % 2 == 0 else (3, 1)
        x[0] = (x[0] + x[a]) & M64
        x[a] = rotl(x[a], R4X64[r % 8][0], 64) ^ x[0]
        x[2] = (x[2] + x[b]) & M64
        x[b] = rotl(x[b], R4X64[r % 8][1], 64) ^ x[2]
        if r % 4 == 3:
            j = (r + 1) // 4
            x = [(x[i] + ks[(j + i) % 5]) & M64 for i in range(4)]
            x[3] = (x[3] + j) & M64
    return x


assert threefry2([0, 0], [0, 0], 64, R2X64) == [0xc2b6e3a8c2c69865, 0x6f81ed42f350084d]
assert threefry2([0, 0], [0, 0], 32, R2X32) == [0x6b200159, 0x99ba4efe]
assert threefry4x64([0] * 4, [0] * 4) == [0x09218ebde6c85537, 0x55941f5266d86105,
                                          0x4bd25e16282434dc, 0xee29ec846bd2e40b]
PI64 = [0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89,
        0x452821e638d01377, 0xbe5466cf34e90c6c, 0xc0ac29b7c97c50dd, 0x3f84d5b5b5470917]
PI32 = [0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344]


def fry_outputs(bits, w, seed, count, key=0, second_key=0):
    mask = (1 << bits) - 1
    fin = fmix64 if bits == 64 else fmix32
    kw = [seed] + [fin((seed + i) & mask) for i in range(1, w)]
    ctr = [1] + [0] * (w - 1)
    if second_key:
        if w == 2:
            ctr[1] = fin(second_key)
        else:
            kw[2] ^= fin(second_key)
    if key:
        kw[1] ^= fin(key)
    out = []
    while len(out) < count:
        block = threefry4x64(ctr, kw) if w == 4 else threefry2(ctr, kw, bits, R2X64 if bits == 64 else R2X32)
        out += block
        n = (sum(c << (bits * i) for i, c in enumerate(ctr)) + 1) % (1 << (bits * w))
        ctr = [(n >> (bits * i)) & mask for i in range(w)]
    return out[:count]


# ---- xorshift families ----
def xor64_outputs(x, count):
    out = []
    for _ in range(count):
        x ^= x >> 12
        x ^= (x << 25) & M64
        x ^= x >> 27
        out.append(x * 0x2545f4914f6cdd1d & M64)
    return out


def xor128_outputs(s, count):
    w0, w1 = s, fmix64((s + 1) & M64)
    out = []
    for _ in range(count):
        a, b = w0, w1
        t = a ^ ((a << 23) & M64)
        r = ((t ^ b ^ (t >> 17) ^ (b >> 26)) + b) & M64
        w0, w1 = b, r
        out.append(r)
    return out


def xorstar_outputs(s, count, n, a, b, c, mult):
    words = [s] + [fmix64((s + k) & M64) for k in range(1, n)]
    p = 0
    out = []
    for _ in range(count):
        s0 = words[p]
        p = (p + 1) % n
        s1 = words[p]
        s1 ^= (s1 << a) & M64
        words[p] = s1 ^ s0 ^ (s1 >> b) ^ (s0 >> c)
        out.append(words[p] * mult & M64)
    return out


def xorgens_outputs(s, count):
    weyl_step = 0x61c8864680b583eb

    def spread(v):
        v ^= (v << 10) & M64
        v ^= v >> 15
        v ^= (v << 4) & M64
        v ^= v >> 13
        return v

    def recur(x, p):
        t = x[p]
        v = x[(p + 11) % 64]
        t ^= (t << 33) & M64
        t ^= t >> 26
        v ^= (v << 27) & M64
        v ^= v >> 29
        x[p] = v ^ t
        return x[p]

    v = s
    for _ in range(64):
        v = spread(v)
    w = v
    x = []
    for _ in range(64):
        v = spread(v)
        w = (w + weyl_step) & M64
        x.append((v + w) & M64)
    p = 63
    for _ in range(256):
        p = (p + 1) % 64
        recur(x, p)
    out = []
    for _ in range(count):
        p = (p + 1) % 64
        word = recur(x, p)
        w = (w + weyl_step) & M64
        out.append((word + (w ^ (w >> 27))) & M64)
    return out


# ---- small-state families ----
def pcg64_outputs(seed, count, key=0):
    s, inc = (seed + 1) & M64, 1
    if key:
        inc = (2 * key + 1) & M64
        s = (s + 2 * key) & M64
    out = []
    for _ in range(count):
        s = (s * 6364136223846793005 + inc) & M64
        w = (s ^ (s >> ((s >> 59) + 5))) * 0xaef17502108ef2d9 & M64
        out.append(w ^ (w >> 43))
    return out


def pcg32_outputs(seed, count, key=0):
    s, inc = (seed + 1) & M32, 1
    if key:
        inc = (2 * key + 1) & M32
        s = (s + 2 * key) & M32
    out = []
    for _ in range(count):
        s = (s * 747796405 + inc) & M32
        w = (s ^ (s >> ((s >> 28) + 4))) * 277803737 & M32
        out.append(w ^ (w >> 22))
    return out


def mh3_outputs(x, count):
    out = []
    for _ in range(count):
        x = fmix64(x)
        out.append(x)
    return out


def ranuni_outputs(x, count):
    out = []
    for _ in range(count):
        x = x * 397204094 % 0x7fffffff
        out.append(x)
    return out


def hexs(values, width=16):
    return ', '.join('0x%0*xull' % (width, v) if width == 16 else '0x%08xu' % v for v in values)


def report():
    print('MT32 seed 5489: first', mt[0], '10000th', mt[9999])
    print('MT1998 seed 4357: first', mt98[0], '10000th', mt98[9999])
    print('MT64 seed 5489: first', mt64[0], '10000th', mt64[9999])
    print('MT1998 seed 8193 first 3:', mt32_outputs(mt_init_1998(8193), 3))
    print('MT32 seed 8192 first 3:', mt32_outputs(mt_init_2002(8192), 3))
    print('2002 initialisation of 0, first 2:', mt32_outputs(mt_init_2002(0), 2))
    print('MT32 seed 5489 key 7 then second key 9 (second key first) first 3:',
          mt32_outputs(mt32_keyed(mt32_keyed(mt_init_2002(5489), 9, 255), 7, 15), 3))
    print('MT64 seed 5489 key 7 second key 9 first 3:', mt64_outputs(5489, 3, key=7, second_key=9))
    print('Threefry2x64 pi:', hexs(threefry2(PI64[0:2], PI64[2:4], 64, R2X64)))
    print('Threefry2x64 ones:', hexs(threefry2([M64, M64], [M64, M64], 64, R2X64)))
    print('Threefry2x32 pi:', hexs(threefry2(PI32[0:2], PI32[2:4], 32, R2X32), 8))
    print('Threefry2x32 ones:', hexs(threefry2([M32, M32], [M32, M32], 32, R2X32), 8))
    print('Threefry4x64 pi:', hexs(threefry4x64(PI64[0:4], PI64[4:8])))
    print('Threefry4x64 ones:', hexs(threefry4x64([M64] * 4, [M64] * 4)))
    print('FRY2X64 seed 42 first 5:', hexs(fry_outputs(64, 2, 42, 5)))
    print('FRY2X64 seed 42 key 3 second key 5 first 3:', hexs(fry_outputs(64, 2, 42, 3, 3, 5)))
    print('FRY2X32 seed 42 first 5:', hexs(fry_outputs(32, 2, 42, 5), 8))
    print('FRY4X64 seed 42 first 5:', hexs(fry_outputs(64, 4, 42, 5)))
    print('FRY4X64 seed 42 key 3 second key 5 first 3:', hexs(fry_outputs(64, 4, 42, 3, 3, 5)))
    print('XOR64 seed 1 first 3:', hexs(xor64_outputs(1, 3)))
    print('XOR128 seed 1 first 3:', hexs(xor128_outputs(1, 3)))
    print('XOR1024 seed 1 first 3:', hexs(xorstar_outputs(1, 3, 16, 31, 11, 30, 0x106689d45497fdb5)))
    print('XOR4096 seed 1 first 3:', hexs(xorstar_outputs(1, 3, 64, 25, 3, 49, 0x74321163eec4a005)))
    print('XORGENS seed 1 first 3:', hexs(xorgens_outputs(1, 3)))
    print('PCG64I seed 1 first 3:', hexs(pcg64_outputs(1, 3)))
    print('PCG64I seed 1 key 5 first 3:', hexs(pcg64_outputs(1, 3, 5)))
    print('PCG32I seed 1 first 3:', hexs(pcg32_outputs(1, 3), 8))
    print('MH3 seed 1 first 3:', hexs(mh3_outputs(1, 3)))
    print('RANUNI seed 1 first 3 and 10000th:', ranuni_outputs(1, 3), ranuni_outputs(1, 10000)[-1])
    print('murmur3_32 of "hello" seed 0 / 42:', hex(murmur3_x86_32(b'hello', 0)), hex(murmur3_x86_32(b'hello', 42)))
    print('murmur3_128 words [1,2] seed 7:', hex(murmur3_128_words([1, 2], 7)))
    print('murmur3_128 words [1,2,3] seed 7:', hex(murmur3_128_words([1, 2, 3], 7)))
    print('murmur3_128 no words seed 7:', hex(murmur3_128_words([], 7)))
    print('fmix32 / fmix64 of 1:', hex(fmix32(1)), hex(fmix64(1)))


if __name__ == '__main__':
    report()

#!/usr/bin/env python3
# Makes standard-aes-v2010.accdb from the fixture nonstandard-v2010.accdb
# (AES-256 without the AES flag: keys derived with no SHA-1 rounds): every
# page but page 0 is decrypted and encrypted again under keys derived with
# the 50,000 rounds of standard encryption, the verifier re-encrypted, and
# the AES flag set. Written from the format description, independently of
# the engine: SHA-1 from hashlib, AES-ECB from the openssl command.
#   python3 make-standard-aes.py FIXTURES_DIR OUT.accdb
import hashlib
import struct
import subprocess
import sys

PAGE = 4096
PASSWORD = 'password'.encode('utf-16-le')
HEADER_KEY = bytes([0xC7, 0xDA, 0x39, 0x6B])
INFO = 0x299 + 2  # the encryption header, after its 2-byte length


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def main(fixtures, target):
    src = open(fixtures + '/ace/encrypted/nonstandard-v2010.accdb', 'rb').read()
    plain = rc4(HEADER_KEY, src[0x18:0x18 + 128])
    encoding_key = struct.unpack_from('<I', plain, 0x3E - 0x18)[0]
    header_size = struct.unpack_from('<I', src, INFO + 8)[0]
    header = INFO + 12
    key_bits = struct.unpack_from('<I', src, header + 16)[0]
    verifier = header + header_size
    salt = src[verifier + 4:verifier + 20]

    def iterated(rounds):
        h = hashlib.sha1(salt + PASSWORD).digest()
        for n in range(rounds):
            h = hashlib.sha1(struct.pack('<I', n) + h).digest()
        return h

    def key(base, block):
        final = hashlib.sha1(base + block).digest().ljust(64, b'\0')
        x1 = hashlib.sha1(bytes(b ^ 0x36 for b in final)).digest()
        x2 = hashlib.sha1(bytes(b ^ 0x5C for b in final)).digest()
        return (x1 + x2)[:key_bits // 8]

    def ecb(k, data, decrypt):
        command = ['openssl', 'enc', '-aes-%d-ecb' % key_bits, '-K', k.hex(), '-nopad']
        if decrypt:
            command.append('-d')
        return subprocess.run(command, input=data, capture_output=True, check=True).stdout

    old, new = iterated(0), iterated(50000)
    out = bytearray(src)
    for page in range(1, len(src) // PAGE):
        block = struct.pack('<I', encoding_key ^ page)
        decrypted = ecb(key(old, block), src[page * PAGE:(page + 1) * PAGE], True)
        out[page * PAGE:(page + 1) * PAGE] = ecb(key(new, block), decrypted, False)

    zero = b'\0\0\0\0'
    v = ecb(key(old, zero), src[verifier + 20:verifier + 36], True)
    vh = ecb(key(old, zero), src[verifier + 40:verifier + 72], True)
    assert hashlib.sha1(v).digest() == vh[:20], 'the fixture does not open with its password'
    out[verifier + 20:verifier + 36] = ecb(key(new, zero), v, False)
    out[verifier + 40:verifier + 72] = ecb(key(new, zero), vh, False)
    for at in (INFO + 4, header):  # the flags and their copy
        struct.pack_into('<I', out, at, struct.unpack_from('<I', src, at)[0] | 0x20)
    open(target, 'wb').write(out)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/env python3
"""Writes the seeds of wired_actions_fuzz: atom containers (big-endian, the host's flattened
form) holding wired actions with targets, parameters, expressions and nested lists."""
import os
import struct


def atom(t, children=None, data=b'', aid=1):
    t = t if isinstance(t, int) else struct.unpack('>I', t.encode('latin-1'))[0]
    kids = children or []
    body = b''.join(kids) if kids else data
    return struct.pack('>IIIHHI', 20 + len(body), t, aid, 0, len(kids), 0) + body


def container(*top):
    return b'\0' * 12 + atom('sean', list(top))


def be32(v):
    return struct.pack('>i', v)


def f32(v):
    return struct.pack('>f', v)


def const(v, aid=1):
    return atom('oprn', [atom(2, data=f32(v))], aid=aid)


def oper(code, *vals):
    return atom('expr', [atom('oper', [const(v, i + 1) for i, v in enumerate(vals)], aid=struct.unpack('>I', code.encode())[0])])


def action(code, *more, aid=1):
    return atom('actn', [atom('whic', data=be32(code))] + list(more), aid=aid)


def pascal(s):
    return bytes([len(s)]) + s.encode()


SEEDS = {
    'movie': container(action(0x400)),
    'track_by_name': container(action(0x500, atom('targ', [atom('trna', data=pascal('Picture'))]))),
    'sprite_default': container(action(0x900, atom('parm', data=be32(3)))),
    'expr_param': container(action(0x1802, atom('parm', [oper('add ', 1.5, 2.5, 3.0)]))),
    'nested_targets': container(action(0x400, atom('targ', [atom('mopa'), atom('targ', [atom('motn', data=pascal('x'))])]))),
    'nested_list': container(action(0x1802, atom('list', [action(0x1802, atom('list', [action(0x400)]))]))),
    'custom': container(action(0x400, atom('cust', [atom('id  ', data=be32(5)), atom('desc', data=b'abcd' * 5)]))),
    'forwarded': container(atom('smov', data=be32(0x12345678)), atom('scon', data=be32(-1)), action(0x400)),
    'wired_off_code': container(action(0x40D), action(0x1C10, aid=2), action(0x3500, aid=3)),
    'mona': container(action(0x400, atom('targ', [atom('mona', data=pascal('Other'))]))),
    'flags_bounds': container(action(0x500, atom('parm', data=be32(12)), atom('flag', data=be32(4)),
                                     atom('minv', data=be32(0)), atom('maxv', data=be32(9)))),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'wired_actions')
os.makedirs(out, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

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


def operand(code, *parms, aid=1):
    # An operand of the given code whose parameters are constant expressions or text data.
    kids = []
    for i, p in enumerate(parms):
        if isinstance(p, (bytes, str)):
            kids.append(atom('parm', data=p.encode() if isinstance(p, str) else p, aid=i + 1))
        else:
            kids.append(atom('parm', [atom('expr', [const(p)])], aid=i + 1))
    return atom('oprn', [atom(code, kids)], aid=aid)


def fold(*operands):
    return atom('expr', [atom('oper', list(operands), aid=struct.unpack('>I', b'add ')[0])])


SEEDS = {
    'operands': container(action(0x1802, atom('parm', [fold(
        operand(4, aid=1), operand(5, be32(1), aid=2), operand(21, aid=3), operand(22, 'wqk ', 'os  ', 'vers', aid=4),
        operand(24, aid=5), operand(26, b'\0\5', aid=6), operand(7, aid=7), operand(13, aid=8),
        operand(5122, b'\2\0', b'a', aid=9), operand(5123, b'\0\12', b'\0\1', aid=10), operand(5125, aid=11),
        operand(8196, 1.0, -1.0, aid=12), operand(8199, -1.0, aid=13), operand(9216, '/clip', 'v', aid=14),
        operand(10240, 'abcdef', aid=15), operand(10241, 'Tree', 'tREE', b'\0', b'\1', aid=16),
        operand(10242, 'x12.5yz', be32(1), be32(5), aid=17), operand(10243, '1', '2', aid=18),
        operand(0x7777, aid=19))]))),
    'movie_operands': container(action(0x1802, atom('parm', [fold(
        operand(1026, aid=1), operand(1028, aid=2), operand(1036, aid=3), operand(1039, aid=4),
        operand(1041, b'\0\2', aid=5), operand(1043, 'vy-userdata-nam, vy-userdata-cpy', be32(2), aid=6),
        operand(1043, 'vy-userdata-nam', be32(1), aid=7), operand(1044, aid=8), operand(1045, aid=9),
        operand(2049, aid=10), operand(2055, aid=11), operand(2057, aid=12), operand(2058, aid=13),
        operand(4096, aid=14))]))),
    'sprite_operands': container(action(0x1802, atom('parm', [fold(
        operand(3072, aid=1), operand(3079, be32(1), aid=2), operand(3080, aid=3), operand(3089, aid=4),
        operand(3094, b'\0\6', b'\0\6', aid=5), operand(3095, aid=6), operand(3106, aid=7),
        operand(3107, b'\0\1', aid=8), operand(3108, be32(1), aid=9),
        atom('oprn', [atom(3076, [atom('targ', [atom('trin', data=be32(1)), atom('spid', data=be32(1))])])],
             aid=10))]))),
    'text_operands': container(action(0x1802, atom('parm', [fold(
        operand(6144, aid=1), operand(6145, be32(0), be32(5), aid=2), operand(6147, aid=3), operand(6151, aid=4),
        operand(6154, aid=5),
        atom('oprn', [atom(6146, [atom('targ', [atom('trin', data=be32(1))])])], aid=6))]))),
    'list_operands': container(action(0x1802, atom('parm', [fold(
        operand(7168, '', aid=1), operand(7169, '', be32(1), aid=2), operand(7170, 'a.b', aid=3),
        operand(7171, '', be32(1), be32(3), aid=4), operand(7172, 'a', aid=5), operand(7173, 'a', be32(1), aid=6),
        operand(7174, 'a', 'name', aid=7),
        atom('oprn', [atom(7168, [atom('targ', [atom('evpa')]), atom('parm', data=b'', aid=1)])], aid=8))]))),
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

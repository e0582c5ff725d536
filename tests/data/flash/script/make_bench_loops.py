#!/usr/bin/env python3
"""Writes bench_loops.swf for bench/flash/script/flash_interpreter_bench.cpp: two DoAction tags
assembled by the kit (scripts/flash_swf.py) and read back by python3-yaswfp:
  1. i = 0; while (i < 10000000) i = i + 1;  (a timeline variable by name)
  2. function f(a, b) { return a + b; } i = 0; while (i < 1000000) { f(i, 1); i = i + 1; }

Usage: make_bench_loops.py (writes beside itself; needs python3-yaswfp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "scripts"))
import flash_swf as swf  # noqa: E402

LOOP = """
push 'i', 0
setvariable
top:
push 'i'
getvariable
push 10000000
less2
not
if end
push 'i', 'i'
getvariable
push 1
add2
setvariable
jump top
end:
"""

CALLS = """
function f(a, b) body
push 'a'
getvariable
push 'b'
getvariable
add2
return
body:
push 'i', 0
setvariable
top:
push 'i'
getvariable
push 1000000
less2
not
if end
push 1, 'i'
getvariable
push 2, 'f'
callfunction
pop
push 'i', 'i'
getvariable
increment
setvariable
jump top
end:
"""

m = swf.Movie(version=6)
m.add(swf.do_action(swf.assemble(LOOP)))
m.add(swf.do_action(swf.assemble(CALLS)))
m.add(swf.show_frame())
m.write(os.path.join(HERE, "bench_loops.swf"))

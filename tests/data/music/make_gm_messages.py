#!/usr/bin/python3
# Writes gm_device_messages.txt: for each case of the General MIDI device's test, the MIDI messages
# python3-mido encodes for it, one case a line ("name: hex bytes of every message in order").
# Part 1 plays on channel 1 (mido's channel 0), the drum part on channel 10 (mido's 9).
import os

import mido


def cc(control, value, channel=0):
    return mido.Message('control_change', channel=channel, control=control, value=value)


def instrument(bank, program, channel=0):
    return [cc(0, bank, channel), cc(32, 0, channel), mido.Message('program_change', channel=channel, program=program),
            cc(101, 0, channel), cc(100, 0, channel), cc(6, 12, channel), cc(38, 0, channel)]


cases = [
    ('instrument 1', instrument(0, 0)),
    ('instrument 130', instrument(1, 1)),
    ('kit 16385', instrument(0, 0, channel=9)),
    ('note 60', [mido.Message('note_on', note=60, velocity=100)]),
    ('note 8.8 60.5', [mido.Message('note_on', note=61, velocity=90)]),
    ('note off', [mido.Message('note_on', note=60, velocity=0)]),
    ('modulation', [cc(1, 32)]),
    ('volume', [cc(7, 100)]),
    ('expression', [cc(11, 127)]),
    ('reverb', [cc(91, 40)]),
    ('sustain on', [cc(64, 64)]),
    ('sustain off', [cc(64, 0)]),
    ('pan centre', [cc(10, 64)]),
    ('pan left', [cc(10, 0)]),
    ('pan right', [cc(10, 127)]),
    ('bend up', [mido.Message('pitchwheel', pitch=8191)]),
    ('bend none', [mido.Message('pitchwheel', pitch=0)]),
    ('bend down', [mido.Message('pitchwheel', pitch=-8191)]),
    ('tuning', [cc(101, 0), cc(100, 2), cc(6, 65), cc(100, 1), cc(6, 31)]),
    ('other controller', [cc(74, 64)]),
    ('not a controller', []),
    ('reset', [cc(123, 0), cc(121, 0)]),
]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'gm_device_messages.txt'), 'w') as f:
    for name, messages in cases:
        f.write(name + ':' + ''.join(' %02X' % b for m in messages for b in m.bytes()) + '\n')

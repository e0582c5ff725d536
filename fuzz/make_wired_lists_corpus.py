#!/usr/bin/env python3
"""Seeds of wired_lists_fuzz: one per list action (byte 0 the action, byte 1 the number, then
two texts split by a line feed). Writes fuzz/corpus/wired_lists/."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "wired_lists")
SEEDS = {
    "add_element": (0, 0, "", "item"),
    "remove_elements": (1, 1, "", ""),
    "set_value": (2, 0, "item", "value with spaces & marks"),
    "read_xml": (3, 1, "", "<catalog kind=\"a\"><item id=\"1\">one</item><item/></catalog>"),
    "matching_xml": (4, 0, "", "<catalog><item>two</item></catalog>"),
    "load_data_url": (5, 0, "", "<reply><v>7</v></reply>"),
    "exchange_query": (6, 0, "catalog", "<r/>"),
    "exchange_form": (7, 0x6, "catalog", "<r><x>1</x></r>"),
    "exchange_event_list": (7, 0x45, "", "<r/>"),
    "add_attribute": (8, 0, "catalog", "kind"),
    "remove_attributes": (9, 0x31, "catalog", ""),
    "set_attribute": (10, 0, "catalog", "kind"),
    "hostile_xml": (3, 1, "", "<a><b></a>&bad;<!DOCTYPE x [<!ENTITY e \"e\">]>"),
    "deep_path": (0, 0, "a.b.c.d.e.f.g.h", "x"),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (code, number, first, second) in SEEDS.items():
        data = bytes([code, number & 0xFF]) + first.encode() + b"\n" + second.encode()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# Makes split-front-v2007.accdb, the front-end of a split database, from the
# fixture linked-v2007.accdb (Table1, and Table2 linked to
# "Z:\jackcess_test\linkeeTest.accdb"). Its three linked tables keep their
# back-end's path in each of the three ways a memo value is stored:
#   Table2  on a long-value page, one row (as Access left it), rewritten in
#           place to BACK_END (same length)
#   Table3  in the catalog row itself, BACK_END
#   Table4  on a chain of two long-value rows, MISSING
# so the front-end links two tables to BACK_END, which a test puts beside it
# (a copy of a seeds database), and one to MISSING, which is never there.
# Table3's Connect holds a back-end password, as Access keeps it for a
# back-end that has one; Table5 is linked to an Excel workbook (its Connect
# names the kind), which is no database. Table3 to Table5 are copies of Table2's catalog row on a new catalog
# data page appended to the file and marked in the catalog's usage map; the
# catalog's indexes are not updated (readers that scan, as Pelmora and
# mdbtools do, see the rows). Written from the format description,
# independently of the engine.
#   python3 make-split.py FIXTURES_DIR OUT.accdb
import struct
import sys

PAGE = 4096
BACK_END = 'split-back-ends\\seeds-v2007.accdb'
MISSING = 'missing\\back-end-v2007.accdb'
CATALOG_TDEF = 2
LVAL_PAGE = 99      # holds Table2's path, row 0
CATALOG_PAGE = 17   # the catalog's one data page
TABLE2_ID = -2147483638
COLUMNS = 17        # MSysObjects
# Variable columns of MSysObjects by index, and their column numbers.
NAME, DATABASE, CONNECT, LV, LVPROP = 0, 2, 3, 7, 8
CONNECT_COLUMN, LV_COLUMN, LVPROP_COLUMN = 9, 13, 14
PASSWORD_CONNECT = 'MS Access;PWD=Secret7'
WORKBOOK, WORKBOOK_CONNECT = 'book.xls', 'Excel 8.0;HDR=YES;IMEX=2;'


def rows_of(page):
    count = struct.unpack_from('<H', page, 12)[0]
    slots = [struct.unpack_from('<H', page, 14 + 2 * n)[0] for n in range(count)]
    return slots


def row_bytes(page, slots, n):
    start = slots[n] & 0x1FFF
    end = PAGE if n == 0 else slots[n - 1] & 0x1FFF
    return page[start:end]


def split_row(row):
    mask_size = (COLUMNS + 7) // 8
    at = len(row) - mask_size - 2
    count = struct.unpack_from('<H', row, at)[0]
    offsets = [struct.unpack_from('<H', row, at - 2 * (n + 1))[0] for n in range(count + 1)]
    values = [row[offsets[n]:offsets[n + 1]] for n in range(count)]
    return row[:offsets[0]], values, bytearray(row[len(row) - mask_size:])


def join_row(fixed, values, mask):
    data = bytearray(fixed)
    offsets = []
    for value in values:
        offsets.append(len(data))
        data += value
    offsets.append(len(data))
    for offset in reversed(offsets):
        data += struct.pack('<H', offset)
    data += struct.pack('<H', len(values))
    return bytes(data + mask)


def memo_header(length, kind, pointer):
    return struct.pack('<I', length | kind << 24) + struct.pack('<I', pointer) + bytes(4)


def add_rows(page, new_rows):
    """Appends rows below the lowest one of a data page."""
    slots = rows_of(page)
    low = min(s & 0x1FFF for s in slots) if slots else PAGE
    for row in new_rows:
        low -= len(row)
        page[low:low + len(row)] = row
        slots.append(low)
    table_end = 14 + 2 * len(slots)
    assert table_end <= low, 'rows do not fit the page'
    struct.pack_into('<H', page, 12, len(slots))
    for n, slot in enumerate(slots):
        struct.pack_into('<H', page, 14 + 2 * n, slot)
    struct.pack_into('<H', page, 2, low - table_end)
    return [(len(slots) - len(new_rows) + n) for n in range(len(new_rows))]


def main(fixtures, target):
    data = bytearray(open(fixtures + '/ace/real/linked-v2007.accdb', 'rb').read())
    pages = len(data) // PAGE
    for name in ('Table3', 'Table4', 'Table5'):
        assert name.encode('utf-16-le') not in data
    data += bytes(PAGE)  # the new catalog page, made room for before any view
    page = lambda n: memoryview(data)[n * PAGE:(n + 1) * PAGE]

    # Table2's row, and its path on the long-value page.
    catalog = page(CATALOG_PAGE)
    slots = rows_of(catalog)
    table2 = next(row_bytes(catalog, slots, n) for n in range(len(slots))
                  if row_bytes(catalog, slots, n)[2:6] == struct.pack('<i', TABLE2_ID))
    fixed, values, mask = split_row(bytes(table2))
    assert values[NAME] == 'Table2'.encode('utf-16-le')
    length, pointer = struct.unpack_from('<II', values[DATABASE], 0)
    assert length >> 24 == 0x40 and pointer >> 8 == LVAL_PAGE
    lval = page(LVAL_PAGE)
    lval_slots = rows_of(lval)
    old = row_bytes(lval, lval_slots, pointer & 0xFF)
    assert bytes(old).decode('utf-16-le') == 'Z:\\jackcess_test\\linkeeTest.accdb'
    path = BACK_END.encode('utf-16-le')
    assert len(path) == len(old) == length & 0xFFFFFF
    start = lval_slots[pointer & 0xFF] & 0x1FFF
    lval[start:start + len(path)] = path

    # Table4's path on two more long-value rows: the first points to the second.
    missing = MISSING.encode('utf-16-le')
    half = len(missing) // 2
    first_row = len(lval_slots)
    chain = [struct.pack('<I', LVAL_PAGE << 8 | (first_row + 1)) + missing[:half],
             struct.pack('<I', 0) + missing[half:]]
    assert add_rows(lval, chain)[0] == first_row

    # Table3 and Table4: Table2's row with a new Id and name, the path in the
    # row or on the chain, and no properties of their own.
    def in_row(text):
        stored = text.encode('utf-16-le')
        return memo_header(len(stored), 0x80, 0) + stored

    def linked_row(number, database, connect=b''):
        row_fixed = bytearray(fixed)
        row_fixed[2:6] = struct.pack('<i', TABLE2_ID + 0x10 + number)
        assert all(row_bytes(catalog, slots, n)[2:6] != row_fixed[2:6] for n in range(len(slots)))
        row_values = list(values)
        row_values[NAME] = ('Table%d' % number).encode('utf-16-le')
        row_values[DATABASE] = database
        row_values[CONNECT] = connect
        row_values[LV] = row_values[LVPROP] = b''
        row_mask = bytearray(mask)
        if connect:
            row_mask[CONNECT_COLUMN // 8] |= 1 << CONNECT_COLUMN % 8
        for column in (LV_COLUMN, LVPROP_COLUMN):
            row_mask[column // 8] &= ~(1 << column % 8) & 0xFF
        return join_row(row_fixed, row_values, row_mask)

    new_page = page(pages)
    new_page[0:2] = b'\x01\x01'
    struct.pack_into('<I', new_page, 4, CATALOG_TDEF)
    add_rows(new_page, [linked_row(3, in_row(BACK_END), in_row(PASSWORD_CONNECT)),
                        linked_row(4, memo_header(len(missing), 0x00, LVAL_PAGE << 8 | first_row)),
                        linked_row(5, in_row(WORKBOOK), in_row(WORKBOOK_CONNECT))])

    # The catalog's usage map (an inline bitmap from page 0) marks the new
    # page; its stored row count grows by three.
    definition = page(CATALOG_TDEF)
    map_pointer = struct.unpack_from('<I', definition, 55)[0]
    map_page = page(map_pointer >> 8)
    map_row = row_bytes(map_page, rows_of(map_page), map_pointer & 0xFF)
    assert map_row[0] == 0 and struct.unpack_from('<I', map_row, 1)[0] == 0
    assert (len(map_row) - 5) * 8 > pages
    map_start = (rows_of(map_page)[map_pointer & 0xFF] & 0x1FFF)
    map_page[map_start + 5 + pages // 8] |= 1 << pages % 8
    rows = struct.unpack_from('<I', definition, 16)[0]
    struct.pack_into('<I', definition, 16, rows + 3)

    open(target, 'wb').write(data)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/env python3
"""Writes base_cases.json: expected results of Python's str, re, round, %g, repr and json for
the base library's tests. Run once when cases change; the tests read the JSON and never run Python."""
import json
import re
import unicodedata

def f2s(x):
    return repr(x)

floats = [0.0, -0.0, 1.0, 0.1, 0.5, 1.5, 2.5, 1e16, 1e15, 123456789012345678.0, 1e-5, 0.0001, 1.125,
          2.675, 28.0, 12.345, 1/3, 2/3, 1e22, 1.7976931348623157e308, 5e-324, 100.0, 0.30000000000000004,
          12.0, 10.5, 21.0, 3.14159, 14.999999, 1234567.0, 0.000123456, -2.5, 22.05, 1.005, 0.045]
rounds = []
for x in floats + [0.125, 0.375, 2.345, 0.285, 1.115, 7.125, 10.005, 3.0000001, 28.35, 0.8333333333]:
    for n in (0, 1, 2, 3):
        rounds.append([x, n, round(x, n)])
reprs = [[x, repr(x)] for x in floats]
gs = [[x, '%g' % x] for x in floats] + [[x, '%.3g' % x, 3] for x in floats[:10]]

ws_samples = ['  a  ', '\u3000\u3000正文\u3000', '\x1c\x1dx\x1e\x1f', '\xa0 a b \x85', '\t\n\r\x0b\x0c', '',
              '\u2002en\u2003em\u200b', 'a\u3000b  c\u00a0d', ' \u205f\u202f中 文\u2028\u2029']
strips = [[s, s.strip(), s.lstrip(), s.rstrip(), s.split(), ' '.join(s.split())] for s in ws_samples]
cases_text = ['Straße', 'ΣΑΣ', 'ǅ', 'İstanbul', 'ﬁ', 'ＡＢＣ１２３', '①②', '㎏', 'Ⅻ', '中文', 'ß']
folds = [[s, s.lower(), s.upper(), s.casefold(), unicodedata.normalize('NFKC', s)] for s in cases_text]

def try_int(s):
    try:
        return int(s)
    except ValueError:
        return None

def try_float(s):
    try:
        return float(s)
    except ValueError:
        return None

num_texts = ['12', '１２', ' ３４ ', '-5', '+7', '1_000', '1__0', '_1', '1_', '١٢٣', '12.5', '', ' ', 'abc',
             '0x10', '٣.٥', '1e3', '.5', '5.', 'inf', '-Infinity', 'nan', '1.2.3', '१२', '  -0  ', '1 2', '９９.９',
             '1E5', '-1.5E-3', 'INF', '\x1c5', '5\x1f', '\x855\x85', '\u30005\u2028']
ints = [[s, try_int(s)] for s in num_texts]
flts = [[s, None if try_float(s) is None else repr(try_float(s))] for s in num_texts]

regex_cases = []
def rc(pattern, subject, flags=0, repl='-'):
    r = re.compile(pattern, flags)
    spans = [[m.start(), m.end(), m.group(0)] for m in r.finditer(subject)]
    regex_cases.append({'pattern': pattern, 'flags': flags, 'subject': subject,
                        'spans': spans, 'sub': r.sub(repl, subject), 'repl': repl,
                        'split': r.split(subject),
                        'fullmatch': bool(r.fullmatch(subject)),
                        'match': bool(r.match(subject))})
rc(r'\bABC\b', 'ABC公司 ABC 公司ABC')
rc(r'\d+', '第１２章第3节٣')
rc(r'\s+', 'a\u3000b\x1cc\x1fd e')
rc(r'\S+', 'a\u3000b\x1cc')
rc(r'x*', 'abxd')
rc(r'', 'ab')
rc(r'(a)|(b)', 'abc', 0, r'[\1\2]')
rc(r'(?P<word>\w+)', '中文 abc_1 ２', 0, r'<\g<word>>')
rc(r'abc', 'ABC aBc', re.IGNORECASE)
rc(r'^\w', 'ab\ncd', re.MULTILINE)
rc(r'a.c', 'a\nc abc', re.DOTALL)
rc(r'[\u4e00-\u9fff]+', 'abc中文def汉字')
rc(r'(\d)(\d)?', '1 23', 0, r'\2\1')
rc(r'end\Z', 'the end')
rc(r'[\s,]+', 'a, b\u3000,c')
rc(r'[^\s]+', 'x\u3000y')
rc(r'\w+@\w+\.com', '联系 zhang@corp.com 谢谢')
rc(r'第[一二三四五六七八九十]+章', '第一章 第十二章')
rc(r'\s', 'a\u180eb\u3000c\x1c')
rc(r'[\s]+', '\u180e \x85\u180e')
rc(r'\S+', 'a\u180eb c')
rc(r'[^\S\n]+', 'a\x1c\x1d\nb \u3000c\u180e')
rc(r'[\S]+', 'x\x1fy\u180ez')
rc(r'\B', '')
rc(r'\B', 'ab c')
rc(r'(?i)i+', 'iIİı x')
rc(r'İ', 'iIİı', re.IGNORECASE)
rc(r'[ı]+', 'iIİı', re.IGNORECASE)
rc(r'[a-z]+', 'İstanbul ış', re.IGNORECASE)
rc(r'[^i]+', 'aİbıc')
rc(r'(?i:i)I', 'ıI ıi iI')
rc(r'(?P<item>i)', 'iİ')

json_values = [
    {"b": 1, "a": [1, 2.5, True, None], "中": "文\n\"q\"\\", "e": {}, "l": []},
    {"float": 1.0, "big": 1e16, "small": 1e-05, "neg": -0.0, "int": 12, "emoji": "😀", "ctl": "\x01\x1f\x7f"},
    ["\u2028", "é", 3.14, 100, [], {"z": 0, "y": {"x": [1, {"w": None}]}}],
]
json_cases = []
for v in json_values:
    json_cases.append({
        'value': v,
        'default': json.dumps(v, ensure_ascii=False),
        'ascii': json.dumps(v),
        'sorted': json.dumps(v, ensure_ascii=False, sort_keys=True),
        'compact': json.dumps(v, ensure_ascii=False, separators=(',', ':')),
        'indent': json.dumps(v, ensure_ascii=False, indent=2),
    })

slices = []
s = '中文ab😀c'
for a, b in [(0, 2), (1, None), (-2, None), (2, -1), (5, 2), (0, 100), (-100, 3)]:
    slices.append([s, a, b, s[a:b]])

out = {
    'rounds': rounds, 'reprs': reprs, 'g': gs, 'strips': strips, 'folds': folds,
    'ints': ints, 'floats': flts, 'regex': regex_cases, 'json': json_cases, 'slices': slices,
    'lengths': [[x, len(x)] for x in ['', 'abc', '中文', '😀a', 'é', '\u3000']],
    'splitlines': [[x, x.splitlines()] for x in ['a\nb\r\nc\rd', 'x\n', '\n\n', 'a\u2028b\x1cc', '']],
}
with open(__file__.replace('generate_base_cases.py', 'base_cases.json'), 'w', encoding='utf-8') as f:
    json.dump(out, f, ensure_ascii=False, indent=1)

#!/usr/bin/env python3
"""Writes a reference table of date-time texts and their day numbers.

Each line: the 17-character text, a tab, the day number (days since
31 December 1899 plus the fraction of the day) computed with Python's datetime,
independently of the engine's integer calendar arithmetic.
"""
import datetime
import random
import sys

EPOCH = datetime.datetime(1899, 12, 31)


def line(t):
    delta = t - EPOCH
    day_number = delta.days + delta.seconds / 86400.0
    text = f"{t.year:4d}-{t.month:02d}-{t.day:02d}, {t.hour:02d}:{t.minute:02d}"
    return f"{text}\t{day_number!r}"


def main(path):
    rng = random.Random(1968)
    moments = []
    # Every first and last day of every month, at midnight and at 23:59.
    for year in range(1900, 2101):
        for month in range(1, 13):
            first = datetime.datetime(year, month, 1)
            last = (first + datetime.timedelta(days=32)).replace(day=1) - datetime.timedelta(days=1)
            moments += [first, last.replace(hour=23, minute=59)]
    # Random minutes across the two centuries.
    start = datetime.datetime(1900, 1, 1)
    span_minutes = int((datetime.datetime(2100, 12, 31, 23, 59) - start).total_seconds() // 60)
    moments += [start + datetime.timedelta(minutes=rng.randrange(span_minutes)) for _ in range(20000)]
    with open(path, "w", encoding="ascii") as out:
        for t in moments:
            out.write(line(t) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])

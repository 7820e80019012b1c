#!/usr/bin/env python3
"""Helper of bench/two-clocks: the numbered clicks it plays, the paced writer of its second
clock, the timed recording beside each take, and the reading of a take against the truth.

  two-clocks-analyse.py track SECONDS
      s16le stereo 44.1 kHz clicks on stdout, for pacat.
  two-clocks-analyse.py pace SECONDS STATUS FIFO PPM [FIFO PPM ...]
      writes clicks into each FIFO, paced by the monotonic clock at 44.1 kHz * (1 + PPM/1e6),
      until SECONDS or SIGTERM; then into STATUS where it did not keep pace (empty if it did).
  two-clocks-analyse.py listen OUT
      parec's raw s16le stereo 44.1 kHz from stdin into OUT.raw, and after each read the
      monotonic time and the frames so far into OUT.times.
  two-clocks-analyse.py header SECONDS SERVER BUSY
  two-clocks-analyse.py row NAME TAKE.wav zero|A B [--ppm P] [--loss TEXT] [--failed TEXT]
      one line of the table: the clicks R-L of the split take against the truth, either
      zero (both sides are one source), or the offset between the two sources as the server
      delivered them to the recordings A and B (made by `listen`); B's writer runs P ppm
      faster than A's, and the read times tell whether the server passed that clock on. A
      note follows where the delivery to A or B jumped.

Click k (k >= 1) starts at k seconds of its stream: three pulses of 8 frames, the gaps between
them 24 + 6 * digit frames, the digits k % 50 and k // 50 % 50. The number lets a click be
found again in another recording of the same stream, started at another time.
"""
import array
import os
import signal
import sys
import time
import wave

RATE = 44100
PULSE = 8
LEVEL = 20000
THRESHOLD = 6000
GAP, STEP, BASE = 24, 6, 50
CYCLE = BASE * BASE
REF_SECONDS = 5.0


def pulse_starts(k):
    second = GAP + STEP * (k % BASE)
    return (0, second, second + GAP + STEP * (k // BASE % BASE))


def clicks(start, count, rate):
    """Samples (interleaved stereo) of frames [start, start + count) of a stream at `rate`."""
    out = array.array('h', bytes(4 * count))
    k = max(1, int(start / rate) - 1)
    while True:
        at = round(k * rate)
        if at >= start + count:
            break
        for p in pulse_starts(k):
            for f in range(max(at + p, start), min(at + p + PULSE, start + count)):
                out[2 * (f - start)] = out[2 * (f - start) + 1] = LEVEL
        k += 1
    return out


def stop_on_term():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))


def track(seconds):
    stop_on_term()
    out = sys.stdout.buffer
    block = RATE // 10
    try:
        for start in range(0, int(seconds * RATE), block):
            out.write(clicks(start, block, RATE).tobytes())
        out.flush()
    except BrokenPipeError:
        # The player was stopped: nothing left to do, and nothing to say about it.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def pace(seconds, status, pairs):
    # Non-blocking writes of at most 1024 frames (4096 bytes, PIPE_BUF) are whole or refused:
    # a refused block is dropped, so the stream keeps its clock and never splits a frame.
    streams = []
    for path, ppm in pairs:
        fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        streams.append({'fd': fd, 'rate': RATE * (1 + float(ppm) / 1e6), 'written': 0, 'refused': 0})
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    start = time.monotonic()
    late = 0.0
    tick = 0
    try:
        while not stop:
            tick += 1
            due = start + tick * 0.01
            now = time.monotonic()
            if now < due:
                time.sleep(due - now)
            else:
                late = max(late, now - due)
            elapsed = time.monotonic() - start
            if elapsed > seconds:
                break
            for s in streams:
                target = int(elapsed * s['rate'])
                while s['written'] < target:
                    n = min(1024, target - s['written'])
                    try:
                        os.write(s['fd'], clicks(s['written'], n, s['rate']).tobytes())
                    except BlockingIOError:
                        s['refused'] += n
                    s['written'] += n
    finally:
        # Only what spoils the pace is reported: data a pipe refused, or a writer so late that
        # a pipe may have run dry.
        notes = ['%s at %s ppm: %.3f s refused by a full pipe' % (os.path.basename(path), ppm, s['refused'] / s['rate'])
                 for (path, ppm), s in zip(pairs, streams) if s['refused']]
        if late > 0.05:
            notes.append('a wake-up %.0f ms late' % (late * 1000))
        with open(status, 'w') as f:
            f.writelines(n + '\n' for n in notes)


def listen(out):
    stop_on_term()
    total = 0
    with open(out + '.raw', 'wb') as raw, open(out + '.times', 'w') as times:
        while True:
            data = os.read(0, 65536)
            if not data:
                break
            now = time.monotonic()
            raw.write(data)
            total += len(data)
            times.write('%.6f %d\n' % (now, total // 4))


def delivery(path):
    """How the server delivered a `listen` recording, from its read times: (frames a second,
    [(frame, ms)] where the delivery jumped for good, back (-) or ahead).

    A read late only lowers the frames seen at its time, so of each half second the read
    furthest ahead stands for it. The rate is the median over 10 s spans of those marks: a
    stretch lost once, or a mark out of line, moves few of them. A jump is where the marks of
    two seconds after differ from those of the two before by more than 10 ms: the server
    stalled, or dropped input, and what the recording holds after it is less sure."""
    points = []
    with open(path) as f:
        for line in f:
            t, n = line.split()
            points.append((float(t), int(n)))
    best = {}
    for t, n in points:
        b = int((t - points[0][0]) * 2)
        if b not in best or n - RATE * t > best[b][1] - RATE * best[b][0]:
            best[b] = (t, n)
    marks = [best[b] for b in sorted(best)]
    slopes = sorted((n1 - n0) / (t1 - t0) for (t0, n0), (t1, n1) in zip(marks, marks[20:]))
    if not slopes:
        return None, []
    rate = slopes[len(slopes) // 2]
    ahead = [n - rate * t for t, n in marks]
    median = lambda v: sorted(v)[len(v) // 2]
    moves = [(i, median(ahead[i:i + 4]) - median(ahead[i - 4:i])) for i in range(4, len(marks) - 3)]
    jumps = []
    for i, d in moves:
        if abs(d) > RATE / 100:
            if jumps and i - jumps[-1][0] < 4:
                if abs(d) > abs(jumps[-1][1]):
                    jumps[-1] = (i, d)
            else:
                jumps.append((i, d))
    return rate, [(marks[i][1], d * 1000 / RATE) for i, d in jumps]


def find(samples, rate):
    """{click number: frame of its first pulse} in one channel."""
    found = {}
    n = len(samples)
    i = 0
    block = 256
    last = None
    while i < n:
        if max(samples[i:i + block], default=0) < THRESHOLD and -min(samples[i:i + block], default=0) < THRESHOLD:
            i += block
            continue
        while i < n and abs(samples[i]) < THRESHOLD:
            i += 1
        starts = [i]
        for _ in range(2):
            j = starts[-1] + PULSE + 4
            end = min(n, starts[-1] + GAP + STEP * BASE + 4)
            while j < end and abs(samples[j]) < THRESHOLD:
                j += 1
            if j >= end:
                break
            starts.append(j)
        if len(starts) == 3:
            digits = [round((b - a - GAP) / STEP) for a, b in zip(starts, starts[1:])]
            code = digits[0] + BASE * digits[1]
            # The number modulo CYCLE, unwrapped next to the one expected from the last click.
            expect = code if last is None else last[0] + round((i - last[1]) / rate)
            k = expect + (code - expect + CYCLE // 2) % CYCLE - CYCLE // 2
            if k >= 1 and k not in found:
                found[k] = i
                last = (k, i)
        i += rate // 2
    return found


def take_channels(path):
    w = wave.open(path)
    rate, count = w.getframerate(), w.getnchannels()
    data = array.array('h')
    data.frombytes(w.readframes(w.getnframes()))
    return rate, [data[c::count] for c in range(count)], w.getnframes() / rate


def recording_clicks(path):
    data = array.array('h')
    with open(path, 'rb') as f:
        data.frombytes(f.read())
    return find(data[0::2], RATE)


def header(seconds, server, busy):
    print('Vemorra two-clock benchmark: %s s hidden split takes (first source left, second right), '
          'private %s, %s busy processes' % (seconds, server, busy))
    print('Clicks R-L in ms: the offset at 5 s, then relative to it from 5 s on: min, max, last.')
    print('truth: case 1, the offset is 0; else how it moved (min..max from 5 s on) between the two')
    print('sources as the server delivered them to parec beside the take, after the rate of the')
    print('second against the first seen there: at the server\'s clock, or at the writer\'s of the')
    print('pipe. error: the largest distance from the truth.')
    print()
    print('  %-26s %8s %8s %8s %8s  %-33s %6s  %s' % ('case', 'at 5 s', 'min', 'max', 'last', 'truth', 'error', 'loss'))


def parec_truth(truth, later, writer_ppm):
    """How the offset R-L should move over the clicks of `later`, from the recordings beside the
    take: (text for the table, {click: ms from the first click both have}, notes), or a reason
    it cannot be had."""
    a, b = (recording_clicks(p + '.raw') for p in truth)
    (rate_a, jumps_a), (rate_b, jumps_b) = (delivery(p + '.times') for p in truth)
    if not rate_a or not rate_b:
        return 'parec beside the take has too little of it'
    # The second came at the server's clock or at its writer's: whichever is nearer.
    seen = (rate_b / rate_a - 1) * 1e6
    clock = 'server' if abs(seen) <= abs(seen - writer_ppm) else 'writer'
    scale = 1 if clock == 'server' else 1 + writer_ppm / 1e6
    # A click's time in either recording: its frame over the rate of that clock.
    real = {k: (b[k] / scale - a[k]) * 1000.0 / RATE for _, k, _ in later if k in a and k in b}
    if len(real) < 2:
        return 'parec beside the take has too few of its clicks'
    base = next(k for _, k, _ in later if k in real)
    moves = {k: v - real[base] for k, v in real.items()}
    text = '%+.0f ppm%s, %+.2f..%+.2f' % (seen, ' (%s)' % clock if writer_ppm else '',
                                          min(moves.values()), max(moves.values()))

    # Where in the take each jump of the delivery was: at the click nearest to it.
    take_time = {k: t for t, k, _ in later}
    def at(clicks_at, frame):
        return take_time.get(min(clicks_at, key=lambda c: abs(clicks_at[c] - frame), default=None))
    marks = sorted(((at(c, frame), side, ms) for side, c, jumps in ((0, a, jumps_a), (1, b, jumps_b))
                    for frame, ms in jumps), key=lambda m: (m[0] is None, m[0] or 0))
    # Jumps within 2 s of each other are one event; the same jump in both leaves the truth.
    events = []
    for when, side, ms in marks:
        if not events or when is None or events[-1][0] is None or when - events[-1][0] >= 2:
            events.append((when, [0.0, 0.0]))
        events[-1][1][side] += ms
    notes = ['parec: the delivery jumped %+.0f ms (first), %+.0f ms (second) %s: %s'
             % (first, second, 'at %.0f s of the take' % when if when is not None else 'outside the take after 5 s',
                'the truth keeps' if abs(first - second) <= 10 else 'the truth after it is less sure')
             for when, (first, second) in events]
    return text, moves, notes


def row(name, take, truth, loss, writer_ppm):
    def say(text):
        print('  %-26s %s; loss %s' % (name, text, loss))
        return 1

    try:
        rate, chans, length = take_channels(take)
    except (OSError, EOFError, wave.Error) as e:
        return say('no take (%s)' % e)
    if len(chans) < 2:
        return say('the take has %d channel(s), not two' % len(chans))
    left, right = find(chans[0], rate), find(chans[1], rate)
    later = sorted((left[k] / rate, k, (right[k] - left[k]) * 1000.0 / rate)
                   for k in left if k in right and left[k] / rate >= REF_SECONDS)
    if len(later) < 2:
        return say('%.1f s take, %d clicks on both sides after 5 s: nothing to measure' % (length, len(later)))
    ref = later[0][2]
    offset = {k: off for _, k, off in later}
    values = [off - ref for _, _, off in later]

    notes = []
    if truth == ['zero']:
        text, error = '0', max(abs(off) for off in offset.values())
    else:
        found = parec_truth(truth, later, writer_ppm)
        if isinstance(found, str):
            return say(found)
        text, moves, notes = found
        base = next(k for _, k, _ in later if k in moves)
        error = max(abs(offset[k] - offset[base] - m) for k, m in moves.items())
    print('  %-26s %+8.2f %+8.2f %+8.2f %+8.2f  %-33s %6.2f  %s'
          % (name, ref, min(values), max(values), values[-1], text, error, loss))
    for note in notes:
        print('    ' + note)
    return 0


def main(argv):
    what, args = (argv[1], argv[2:]) if len(argv) > 1 else ('', [])
    opts = {'--loss': 'none', '--ppm': '0', '--failed': ''}
    for name in opts:
        if name in args:
            at = args.index(name)
            opts[name] = (args[at + 1:at + 2] or [''])[0] or opts[name]
            del args[at:at + 2]
    if what == 'track' and len(args) == 1:
        track(float(args[0]))
    elif what == 'pace' and len(args) >= 4 and len(args) % 2 == 0:
        pace(float(args[0]), args[1], list(zip(args[2::2], args[3::2])))
    elif what == 'listen' and len(args) == 1:
        listen(args[0])
    elif what == 'header' and len(args) == 3:
        header(*args)
    elif what == 'row' and (len(args) == 3 and args[2] == 'zero' or len(args) == 4):
        if opts['--failed']:
            print('  %-26s the take failed (%s)' % (args[0], opts['--failed']))
            return 1
        return row(args[0], args[1], args[2:], opts['--loss'], float(opts['--ppm']))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/python3
# An accessibility client that listens as a screen reader does: it registers for the events a
# screen reader follows, so that applications send them, and on each one asks the object for
# its name and role, as a reader does before it speaks. With no client registered, Qt sends
# almost nothing over the accessibility bus, and the bench would not see what a reader costs.
#   a11y_client.py [COUNTS_FILE]   (SIGTERM ends it; the counts of events go to COUNTS_FILE)
import signal
import sys

import pyatspi

EVENTS = [
    "object:children-changed", "object:text-changed", "object:text-caret-moved",
    "object:state-changed", "object:property-change", "object:value-changed",
    "object:selection-changed", "object:active-descendant-changed", "object:visible-data-changed",
    "object:bounds-changed", "window:activate", "window:deactivate", "window:create", "focus:",
]
counts = {}


def on_event(event):
    counts[event.type] = counts.get(event.type, 0) + 1
    try:
        # What a reader asks before it speaks; each is a call into the application.
        event.source.name
        event.source.getRole()
    except Exception:
        pass  # the object may be gone already


def stop(*_):
    pyatspi.Registry.stop()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else None
    for e in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, e)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("a11y client: listening", file=sys.stderr, flush=True)
    pyatspi.Registry.start()
    if out:
        with open(out, "w") as f:
            for k in sorted(counts):
                f.write(f"{counts[k]} {k}\n")


if __name__ == "__main__":
    main()

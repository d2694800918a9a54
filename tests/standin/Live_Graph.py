"""Recording stand-in for the Host application's live statistics window."""

from host_trace import record


class LiveGraph:
    def __init__(self, *args):
        record("LiveGraph", args)

    def update_graph(self, *args):
        return record("update_graph", args)

    def keep_alive(self):
        return record("keep_alive", ())

    def run(self):
        return record("run", ())

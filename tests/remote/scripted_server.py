"""One small RFC 2217 server whose behaviour a test chooses from a table,
and may change while clients are connected: a good server (it agrees to the
Com Port option, answers every request and notifies the inputs), or one of
the ways a server can go wrong. It runs in a thread of the test, on
127.0.0.1 (or the host given)."""

import select
import socket
import struct
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
COM_PORT = 44
SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL = 1, 2, 3, 4, 5
NOTIFY_MODEMSTATE, SET_MODEMSTATE_MASK = 7, 11
SERVER = 100
# NOTIFY-MODEMSTATE bits.
CTS, DSR, RI, DCD = 0x10, 0x20, 0x40, 0x80


def subnegotiation(*payload):
    body = bytes([COM_PORT, *payload]).replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB]) + body + bytes([IAC, SE])


# What the streaming behaviours send, over and over.
FLOOD = b"x" * 65536
ENDLESS = b"y" * 4096
SPOILED = b"z" * 4096
STORM = b"".join(bytes([IAC, verb, option]) for option in range(256) if option != COM_PORT for verb in (DO, WILL))


class Session:
    """What the good server keeps of one client: its half-read stream."""

    def __init__(self, connection):
        self.connection = connection
        self.pending = b""
        self.state = "data"
        self.sub = bytearray()
        self.told = None
        self.baud = 9600
        self.last_trickle = 0.0
        self.finished = False  # its last words sent and its side shut


# What each behaviour does, besides what the good server does: whether it
# reads what the client sends, agrees to the Com Port option, answers the
# requests, and what it sends of its own.
BEHAVIOURS = {
    "good": dict(reads=True, agrees=True, answers=True),
    # Accepts and never sends a byte.
    "silent": dict(reads=True, agrees=False, answers=False),
    # A subnegotiation that never ends, before agreeing or after.
    "endless subnegotiation before DO": dict(reads=True, agrees=False, answers=False, endless=True),
    "endless subnegotiation after DO": dict(reads=True, agrees=True, answers=False, endless=True),
    # Agrees, tells the inputs, then withdraws the option.
    "DONT": dict(reads=True, agrees=True, answers=True, withdraws=True),
    # Reads nothing and asks for every other option without end.
    "storm without reading": dict(reads=False, agrees=True, answers=False, storm=True),
    # Agrees, tells the inputs once, then sends one byte at a time and
    # answers nothing.
    "byte by byte": dict(reads=True, agrees=True, answers=False, trickle=True),
    # A good server with a line that sends data without pause.
    "flood": dict(reads=True, agrees=True, answers=True, flood=True),
    # Applies other settings than asked and refuses every SET-CONTROL.
    "refusals": dict(reads=True, agrees=True, answers=True, refuses=True),
    # Resets each connection at once.
    "resets": dict(reset=True),
    # A Telnet server without the Com Port option.
    "refuses the option": dict(reads=True, agrees=False, answers=False, refuses_option=True),
    # Agrees, then closes at the first request it reads.
    "closes after each command": dict(reads=True, agrees=True, answers=False, closes_at_command=True),
    # Says why, as data, and closes: ser2net's port served to another client.
    "says why": dict(reads=True, agrees=False, answers=False, says=b"Port already in use\r\n"),
    # Reads nothing, tells the inputs once and sends a keep-alive's answer
    # every half second, asked or not.
    "fakes keep-alives": dict(reads=False, agrees=True, answers=False, fakes_answers=True),
    # Agrees, tells the inputs, then a subnegotiation spoiled by a bad IAC
    # that never ends.
    "spoiled subnegotiation": dict(reads=True, agrees=True, answers=False, spoiled=True),
    # A good server whose CTS pulses every 20 ms, each change notified.
    "notification storm": dict(reads=True, agrees=True, answers=True, pulses=True),
    # A good server that tells the inputs only when asked, as one that does
    # not watch its device would.
    "tells only when asked": dict(reads=True, agrees=True, answers=True, asked_only=True),
}


class ScriptedServer:
    def __init__(self, test, behaviour="good", host="127.0.0.1"):
        self.listener = socket.create_server((host, 0), family=socket.AF_INET6 if ":" in host else socket.AF_INET)
        # Little room for what the client sends: one that does not read fills
        # it at once, and what the client then keeps to send shows.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        # And no more waiting to go out than a serial server keeps: a flood
        # holds a notification back by what waits before it, which is the
        # server's to bound.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
        self.port = self.listener.getsockname()[1]
        self.behaviour = behaviour
        self.inputs = 0
        self.inputs_set = time.monotonic()
        self.accepted = []  # when each connection came
        self.sessions = []
        # Held while the server works, so that a test can send in between.
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        test.addCleanup(self.stop)

    def stop(self):
        if not self.stopping.is_set():
            self.stopping.set()
            self.thread.join()
            for session in self.sessions:
                session.connection.close()
            self.listener.close()

    def become(self, behaviour):
        """From now on behaves so, on new connections and on open ones."""
        self.behaviour = behaviour

    def set_inputs(self, bits):
        """Sets the inputs; gives when (time.monotonic())."""
        self.inputs = bits
        self.inputs_set = time.monotonic()
        return self.inputs_set

    def learned(self):
        """When the server learned of the inputs last set: at once."""
        return self.inputs_set

    def send_notifications(self, *values):
        """Sends these NOTIFY-MODEMSTATE values, change bits and all, as they
        are, on every open session at once; the lines of the last one are
        the inputs from then on."""
        with self.lock:
            self.inputs = values[-1] & 0xF0
            for session in self.sessions:
                session.told = self.inputs
                session.pending += b"".join(subnegotiation(NOTIFY_MODEMSTATE + SERVER, value) for value in values)

    @property
    def rules(self):
        return BEHAVIOURS[self.behaviour]

    def serve(self):
        while not self.stopping.is_set():
            readable = [self.listener] + [s.connection for s in self.sessions if self.rules.get("reads")]
            writable = [s.connection for s in self.sessions if s.pending or self.streams()]
            ready, can_write, _ = select.select(readable, writable, [], 0.02)
            if self.rules.get("pulses"):
                time.sleep(0.02)
            with self.lock:
                self.step(ready, can_write)

    def step(self, ready, can_write):
        """Accepts, reads, tells and writes what select() found ready."""
        if self.listener in ready:
            self.accept()
        for session in list(self.sessions):
            try:
                if session.connection in ready:
                    data = session.connection.recv(65536)
                    if not data:
                        self.drop(session)
                        continue
                    self.read(session, data)
                    if session not in self.sessions:
                        continue
                self.notify(session)
                if session.connection in can_write:
                    extra = FLOOD if self.rules.get("flood") else ENDLESS if self.rules.get("endless") \
                        else STORM if self.rules.get("storm") else SPOILED if self.rules.get("spoiled") else b""
                    self.write(session, extra)
                if self.rules.get("trickle") and time.monotonic() - session.last_trickle > 0.5:
                    session.last_trickle = time.monotonic()
                    session.pending += bytes([IAC, NOP])
                if self.rules.get("fakes_answers") and time.monotonic() - session.last_trickle > 0.5:
                    session.last_trickle = time.monotonic()
                    session.pending += subnegotiation(SET_BAUDRATE + SERVER, *session.baud.to_bytes(4, "big"))
                if self.rules.get("pulses"):
                    for state in (CTS | 0x01, 0x01):
                        session.pending += subnegotiation(NOTIFY_MODEMSTATE + SERVER, state)
                if self.rules.get("says") and not session.pending and not session.finished:
                    # Its side shut, then closed once the client has closed
                    # (it reads on): a close with the client's bytes unread
                    # would be a reset, which Windows takes before the words.
                    session.connection.shutdown(socket.SHUT_WR)
                    session.finished = True
            except OSError:
                self.drop(session)

    def streams(self):
        return any(self.rules.get(key) for key in ("flood", "endless", "storm", "spoiled"))

    def accept(self):
        connection, _ = self.listener.accept()
        self.accepted.append(time.monotonic())
        if self.rules.get("reset"):
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            return
        connection.setblocking(False)
        session = Session(connection)
        self.sessions.append(session)
        if self.rules.get("agrees"):
            session.pending += bytes([IAC, DO, COM_PORT, IAC, WILL, COM_PORT])
            if self.rules.get("endless"):
                session.pending += bytes([IAC, SB, COM_PORT])
        elif self.rules.get("endless"):
            session.pending += bytes([IAC, SB, COM_PORT])
        if self.rules.get("withdraws"):
            session.pending += subnegotiation(NOTIFY_MODEMSTATE + SERVER, self.inputs)
            session.pending += bytes([IAC, DONT, COM_PORT])
        if self.rules.get("trickle") or self.rules.get("fakes_answers"):
            session.pending += subnegotiation(NOTIFY_MODEMSTATE + SERVER, self.inputs)
        if self.rules.get("refuses_option"):
            session.pending += bytes([IAC, WILL, 3, IAC, DONT, COM_PORT])
        if self.rules.get("says"):
            session.pending += bytes([IAC, WILL, 3]) + self.rules["says"]
        if self.rules.get("spoiled"):
            session.pending += subnegotiation(NOTIFY_MODEMSTATE + SERVER, self.inputs)
            session.pending += bytes([IAC, SB, COM_PORT, NOTIFY_MODEMSTATE + SERVER, IAC, WILL])
        session.last_trickle = time.monotonic()

    def drop(self, session):
        session.connection.close()
        if session in self.sessions:
            self.sessions.remove(session)

    def write(self, session, extra):
        if not session.pending and not extra:
            return
        try:
            sent = session.connection.send(session.pending or extra)
        except BlockingIOError:
            return
        if session.pending:
            session.pending = session.pending[sent:]

    def notify(self, session):
        """A good server tells a change of the inputs unasked."""
        if self.rules.get("answers") and not self.rules.get("asked_only") and session.told is not None \
                and session.told != self.inputs:
            self.tell(session)

    def tell(self, session):
        session.told = self.inputs
        session.pending += subnegotiation(NOTIFY_MODEMSTATE + SERVER, self.inputs)

    def read(self, session, data):
        for byte in data:
            if session.state == "data":
                session.state = "command" if byte == IAC else "data"
            elif session.state == "command":
                session.state = {SB: "sub", IAC: "data"}.get(byte, "option" if byte >= WILL else "data")
                session.sub.clear()
            elif session.state == "option":
                session.state = "data"
            elif session.state == "sub":
                if byte == IAC:
                    session.state = "sub iac"
                else:
                    session.sub.append(byte)
            elif session.state == "sub iac":
                if byte == SE:
                    session.state = "data"
                    if self.rules.get("closes_at_command"):
                        self.drop(session)
                        return
                    self.answer(session, bytes(session.sub))
                else:
                    session.sub.append(byte)
                    session.state = "sub"

    def answer(self, session, sub):
        if not self.rules.get("answers") or len(sub) < 2 or sub[0] != COM_PORT:
            return
        code, value = sub[1], sub[2:]
        if code == NOTIFY_MODEMSTATE:
            self.tell(session)
            return
        if code == SET_BAUDRATE and len(value) == 4:
            # A baud rate of 0 asks for the one set.
            if value != b"\0\0\0\0" and not self.rules.get("refuses"):
                session.baud = int.from_bytes(value, "big")
            value = session.baud.to_bytes(4, "big")
        elif self.rules.get("refuses"):
            refused = {SET_DATASIZE: b"\x08", SET_PARITY: b"\x01", SET_STOPSIZE: b"\x01"}
            if code in refused:
                value = refused[code]
            elif code == SET_CONTROL and value:
                # DTR, RTS and break each answered with the other state.
                value = bytes([{5: 6, 6: 5, 8: 9, 9: 8, 11: 12, 12: 11}.get(value[0], value[0])])
        session.pending += subnegotiation(code + SERVER, *value)

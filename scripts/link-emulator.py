#!/usr/bin/env python3
"""A TCP proxy that behaves like a long, narrow link: every byte is held back by a fixed delay in
each direction (half the round trip), and all connections share one bandwidth limit. With
--conn-mbit each connection is also held to a rate of its own, as packet loss holds one TCP
stream on a long path (about MSS/RTT x 1.22/sqrt(loss)), or as servers that shape each
connection do.
Usage: link-emulator.py LISTEN_PORT TARGET_PORT [--rtt-ms 40] [--mbit 200] [--conn-mbit 20] [--queue-kb 256]
Listens on 127.0.0.1 only and forwards to 127.0.0.1:TARGET_PORT until killed."""
import argparse
import asyncio
import socket
import time


class SharedLink:
    """Serialises every chunk through one pipe of the given rate: a chunk leaves when the pipe
    has carried everything queued before it."""

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.free_at = 0.0

    def departure(self, size):
        now = time.monotonic()
        start = max(now, self.free_at)
        self.free_at = start + size / self.rate
        return self.free_at


class Links:
    """A chunk leaves when every pipe it passes (the shared one, the connection's own) is free."""

    def __init__(self, *links):
        self.links = links

    def departure(self, size):
        return max(link.departure(size) for link in self.links)


delivered = [0]  # bytes carried from the server to the clients so far (--log-rate)


async def carry(reader, writer, link, one_way, counted=False):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            delay = due - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)
            writer.write(data)
            if counted:
                delivered[0] += len(data)
            await writer.drain()
        writer.close()

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            leaves = link.departure(len(data))
            # Back-pressure: do not read far ahead of what the link can carry.
            wait = leaves - time.monotonic() - 0.05
            if wait > 0:
                await asyncio.sleep(wait)
            queue.put_nowait((leaves + one_way, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("listen_port", type=int)
    parser.add_argument("target_port", type=int)
    parser.add_argument("--rtt-ms", type=float, default=40.0)
    parser.add_argument("--mbit", type=float, default=200.0)
    parser.add_argument("--conn-mbit", type=float, default=0.0, help="each connection's own limit (0: none)")
    parser.add_argument("--queue-kb", type=int, default=256, help="what the path holds ahead of the link")
    parser.add_argument("--log-rate", help="a file: every 100 ms, the time and the bytes carried to the clients so far")
    args = parser.parse_args()
    if args.log_rate:
        async def log_rate():
            with open(args.log_rate, "w", buffering=1) as log:
                while True:
                    log.write(f"{time.time():.3f} {delivered[0]}\n")
                    await asyncio.sleep(0.1)
        asyncio.ensure_future(log_rate())
    link = SharedLink(args.mbit * 1e6 / 8)
    one_way = args.rtt_ms / 2000.0

    async def on_client(client_reader, client_writer):
        try:
            # The bytes the server has sent that the link has not yet carried wait in this
            # socket's receive buffer: the queue before the narrow part of the path. Left to
            # the kernel it grows to tens of MB (tcp_rmem) on loopback, a queue of many seconds
            # that no router holds; a few hundred KB is what a path's buffers hold.
            upstream = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            upstream.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.queue_kb * 1024)
            upstream.setblocking(False)
            await asyncio.get_running_loop().sock_connect(upstream, ("127.0.0.1", args.target_port))
            server_reader, server_writer = await asyncio.open_connection(sock=upstream)
        except OSError:
            client_writer.close()
            return
        up, down = link, link
        if args.conn_mbit > 0:
            up = Links(link, SharedLink(args.conn_mbit * 1e6 / 8))
            down = Links(link, SharedLink(args.conn_mbit * 1e6 / 8))
        await asyncio.gather(carry(client_reader, server_writer, up, one_way),
                             carry(server_reader, client_writer, down, one_way, counted=True))

    server = await asyncio.start_server(on_client, "127.0.0.1", args.listen_port)
    print(f"link emulator on 127.0.0.1:{args.listen_port} -> {args.target_port}, "
          f"rtt {args.rtt_ms} ms, {args.mbit} Mbit/s"
          + (f", {args.conn_mbit} Mbit/s a connection" if args.conn_mbit > 0 else ""), flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

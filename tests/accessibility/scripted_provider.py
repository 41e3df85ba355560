"""A provider backend on the loopback interface for reading the client's screens with real
data: it answers the service detail of service 57 with three servers in two locations,
and every other request with a refusal. Flags point at a closed port."""

import http.server
import json
import threading

from client_profile import CLOSED_SOCIAL_SIGN_IN

# Germany holds two servers (its row opens the server list), the Netherlands one.
SERVERS = [
    {"id": 11, "server_group_id": 1, "server_group_name": "Germany", "server_name": "Frankfurt 1",
     "server_ip": "127.0.0.11", "server_ipv4": "127.0.0.11"},
    {"id": 12, "server_group_id": 2, "server_group_name": "Netherlands", "server_name": "Amsterdam 1",
     "server_ip": "127.0.0.12", "server_ipv4": "127.0.0.12"},
    {"id": 13, "server_group_id": 1, "server_group_name": "Germany", "server_name": "Frankfurt 2",
     "server_ip": "127.0.0.13", "server_ipv4": "127.0.0.13"},
]


def service_detail():
    servers = [dict(server, flag="//127.0.0.1:9/flags/%d.svg" % server["server_group_id"],
                    status="Online", server_status="Enabled",
                    ovpn="client\ndev null\nremote %s 1194\n" % server["server_ip"])
               for server in SERVERS]
    return {"success": True,
            "service": {"id": 57, "username": "one-57", "password": "vpn-pass-57",
                        "onlineusers": 1, "max_connections": 5, "next_due_date": "2031-01-15",
                        "products": {"title": "Family Plan"}, "server": servers}}


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if "action=getservice" in self.path and "serviceid=57" in self.path:
            self._answer(200, service_detail())
        else:
            self._answer(401, {"success": False, "message": "Unknown request."})

    def _answer(self, status, document):
        body = json.dumps(document).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


class ScriptedProvider:
    def __init__(self):
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def configuration(self):
        """The client's configuration file pointing at this provider."""
        port = self._server.server_address[1]
        return f"BASEURL=https://127.0.0.1:9\nBASEURL_API=http://127.0.0.1:{port}/api\n" + CLOSED_SOCIAL_SIGN_IN

    def close(self):
        self._server.shutdown()
        self._server.server_close()

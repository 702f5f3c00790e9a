"""Stand-ins of the endpoints the program-, file- and sign-in-based tools read, for
https_server.py: Devin's seat management, Muse Code's usage key, the TypeSafe console and the
Command Code API. Each answers by the run's mode: "readings" with the settings' figures,
"refused" as for a revoked credential, "malformed" with a reply that cannot be read."""
import hashlib
import json

# Devin's key travels in the request body; the log keeps only its fingerprint.
SECRET_HEADERS = []


def fingerprint(text):
    return hashlib.sha256(text.encode()).hexdigest()[:16]


class Devin:
    """The seat-management service's GetUserStatus, a Connect call of JSON over POST."""

    PATH = "/exa.seat_management_pb.SeatManagementService/GetUserStatus"

    def __init__(self, settings, mode):
        self.settings, self.mode = settings, mode

    def answer(self, method, path, query, headers, body):
        if method != "POST" or path != self.PATH:
            return 404, {"code": "not_found"}
        try:
            metadata = json.loads(body).get("metadata", {})
        except ValueError:
            return 400, {"code": "invalid_argument"}
        if self.mode == "refused" or metadata.get("apiKey") != self.settings["apiKey"]:
            return 401, {"code": "unauthenticated", "message": "invalid api key"}
        if self.mode == "malformed":
            return 200, b"<html><body>upstream connect error</body></html>"
        return 200, {"userStatus": {"planStatus": self.settings["planStatus"]}}


class MuseCode:
    """POST /muse-code/key: the subscription and its windows."""

    def __init__(self, settings, mode):
        self.settings, self.mode = settings, mode

    def answer(self, method, path, query, headers, body):
        if method != "POST" or path != "/muse-code/key":
            return 404, {"error": "not found"}
        if self.mode == "refused" or headers.get("authorization") not in [
                "Bearer " + token for token in self.settings["tokens"]]:
            return 401, {"error": {"message": "Invalid OAuth access token."}}
        if self.mode == "malformed":
            return 200, b'{"require_payment": false, "is_subs_active": "yes", "subs_usage":'
        return 200, self.settings["reply"]


class TypeSafe:
    """GET /api/usage?granularity=day on the console, signed in by the session cookie."""

    def __init__(self, settings, mode):
        self.settings, self.mode = settings, mode

    def answer(self, method, path, query, headers, body):
        if method != "GET" or path != "/api/usage":
            return 404, {"detail": "Not Found"}
        if self.mode == "refused" or headers.get("cookie") != self.settings["cookie"]:
            return 401, {"code": "unauthenticated", "detail": "Session expired"}
        if self.mode == "malformed":
            return 200, {"buckets": [{"day": "2026-12-17", "requests": 1.5, "inputTokens": 10,
                                      "outputTokens": 2}]}
        return 200, {"buckets": self.settings["buckets"]}


class CommandCode:
    """The account, billing credits, subscription and usage-summary reads of the API."""

    def __init__(self, settings, mode):
        self.settings, self.mode = settings, mode

    def answer(self, method, path, query, headers, body):
        if self.mode == "refused" or headers.get("authorization") != \
                "Bearer " + self.settings["apiKey"]:
            return 401, {"error": "Unauthorized"}
        if self.mode == "malformed":
            return 200, b"Service temporarily unavailable"
        replies = {
            "/alpha/whoami": self.settings["whoami"],
            "/alpha/billing/credits": self.settings["credits"],
            "/alpha/billing/subscriptions": self.settings["subscription"],
            "/alpha/usage/summary": {"totalCost": 0},
        }
        if method != "GET" or path not in replies:
            return 404, {"error": "Not Found"}
        return 200, replies[path]


def services(settings, mode):
    """{host: service} for the run's mode: "readings", "refused" or "malformed"."""
    return {
        "server.codeium.com": Devin(settings["devin"], mode),
        "api.musecode.meta.com": MuseCode(settings["musecode"], mode),
        "console.typesafe.ai": TypeSafe(settings["typesafe"], mode),
        "api.commandcode.ai": CommandCode(settings["commandcode"], mode),
    }


def log_body(host, text):
    """The request body as logged: Devin's key appears only as its fingerprint."""
    if host != "server.codeium.com":
        return text
    try:
        request = json.loads(text)
        metadata = request["metadata"]
        metadata["apiKey"] = "sha256:" + fingerprint(metadata["apiKey"])
        return json.dumps(request)
    except (ValueError, KeyError, TypeError):
        return "<unreadable body, not logged>"

#!/usr/bin/env python3
"""Stand-in HTTPS server for the tools' web endpoints.

Listens on 127.0.0.1:443 with a certificate of the run's throwaway CA and answers by host name
and path, as the tools' endpoints answer. Every request is logged (JSON Lines) with its host,
method, path, query and headers; a bearer token is logged only as whether it was the planted
one and its SHA-256 prefix, so the log itself never holds a secret.

Usage: https_server.py CONFIG.json   (keys: cert, key, log, ready, refuse, mode and one per
service)

With "refuse" set every service refuses the credentials it is given, as it does for a revoked
sign-in. In the "malformed" mode the built-in services' usage replies are swapped for ones that
cannot be read (see MALFORMED), after the service has checked the credentials. "groups" maps route modules beside this file to their settings; each module's
services(settings, mode) adds its hosts, answering by the run's mode ("readings", "refused",
"malformed") itself; on a host that already has a service, a group's service answers first and
passes on a request by answering None.
"""
import hashlib
import importlib
import json
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlencode, urlsplit

with open(sys.argv[1], encoding="utf-8") as handle:
    config = json.load(handle)


def fingerprint(text):
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def log(entry):
    entry["at"] = time.time()
    with open(config["log"], "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def iso(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(epoch)) + ".000000+00:00"


class Claude:
    """api.anthropic.com: the OAuth usage, saved-reset and profile reads."""

    def __init__(self, settings):
        self.settings = settings

    def answer(self, method, path, query, headers, body):
        if headers.get("authorization") != "Bearer " + self.settings["accessToken"]:
            return 401, {"type": "error", "error": {"type": "authentication_error",
                                                   "message": "Invalid bearer token"}}
        if method == "GET" and path == "/api/oauth/usage" and query == "cedar_ember=1":
            return 200, {"cedar_ember": None}
        if method == "GET" and path == "/api/oauth/usage" and not query:
            windows = self.settings["windows"]
            return 200, {
                "five_hour": {"utilization": windows["five_hour"]["utilization"],
                              "resets_at": iso(windows["five_hour"]["resetsAt"])},
                "seven_day": {"utilization": windows["seven_day"]["utilization"],
                              "resets_at": iso(windows["seven_day"]["resetsAt"])},
                "seven_day_opus": None,
                "seven_day_sonnet": None,
                "extra_usage": {"is_enabled": False},
            }
        if method == "GET" and path == "/api/oauth/profile":
            return 200, {
                "account": {"uuid": "e2e-account", "email": "e2e@example.com",
                            "has_claude_max": True, "has_claude_pro": False},
                "organization": {"uuid": "e2e-org", "organization_type": "claude_max",
                                 "rate_limit_tier": "default_claude_max_5x"},
            }
        return 404, {"type": "error", "error": {"type": "not_found_error", "message": path}}


class GitHub:
    """api.github.com: the Copilot quota and the premium-request billing report."""

    def __init__(self, settings):
        self.settings = settings

    def answer(self, method, path, query, headers, body):
        if headers.get("authorization") != "Bearer " + self.settings["token"]:
            return 401, {"message": "Bad credentials"}
        if headers.get("accept") != "application/vnd.github+json":
            return 415, {"message": "Unsupported media type"}
        if method == "GET" and path == "/copilot_internal/user" and not query:
            return 200, {
                "login": self.settings["login"],
                "copilot_plan": "individual",
                "access_type_sku": "monthly_subscriber_quota",
                "quota_reset_date_utc": iso(self.settings["resetsAt"]),
                "quota_snapshots": {"premium_interactions": {
                    "entitlement": self.settings["entitlement"],
                    "remaining": self.settings["remaining"],
                    "unlimited": False,
                }},
            }
        billing = "/users/" + self.settings["login"] + "/settings/billing/premium_request/usage"
        if method == "GET" and path == billing:
            if headers.get("x-github-api-version") != "2026-03-10":
                return 400, {"message": "Missing API version"}
            used = self.settings["entitlement"] - self.settings["remaining"]
            return 200, {"usageItems": [{
                "product": "Copilot", "sku": "Copilot Premium Request", "model": "Claude Sonnet 4",
                "unitType": "requests", "pricePerUnit": 0.04, "grossQuantity": used,
                "grossAmount": used * 0.04, "netQuantity": 0, "netAmount": 0.0,
            }]}
        return 404, {"message": "Not Found"}


class CodeAssist:
    """cloudcode-pa.googleapis.com: Gemini CLI's project and per-model quota."""

    def __init__(self, settings):
        self.settings = settings

    def answer(self, method, path, query, headers, body):
        if headers.get("authorization") != "Bearer " + self.settings["accessToken"]:
            return 401, {"error": {"code": 401, "status": "UNAUTHENTICATED"}}
        if method == "POST" and path == "/v1internal:loadCodeAssist":
            return 200, {"cloudaicompanionProject": self.settings["project"],
                         "currentTier": {"id": "standard-tier", "name": "Gemini Code Assist"}}
        if method == "POST" and path == "/v1internal:retrieveUserQuota":
            return 200, {"buckets": [
                {"modelId": model["modelId"], "tokenType": "REQUESTS",
                 "remainingFraction": model["remainingFraction"],
                 "resetTime": time.strftime("%Y-%m-%dT%H:%M:%SZ",
                                            time.gmtime(model["resetsAt"]))}
                for model in self.settings["models"]]}
        return 404, {"error": {"code": 404, "status": "NOT_FOUND"}}


class Cursor:
    """cursor.com: the dashboard's current-period usage and the account's Stripe profile."""

    def __init__(self, settings):
        self.settings = settings

    def answer(self, method, path, query, headers, body):
        cookie = "WorkosCursorSessionToken=" + self.settings["cookieValue"]
        if cookie not in [part.strip() for part in headers.get("cookie", "").split(";")]:
            return 401, {"error": "not_authenticated"}
        if method == "POST" and path == "/api/dashboard/get-current-period-usage":
            return 200, {
                "billingCycleStart": str(int(self.settings["cycleStart"] * 1000)),
                "billingCycleEnd": str(int(self.settings["cycleEnd"] * 1000)),
                "planUsage": self.settings["planUsage"],
                "spendLimitUsage": {"limitType": "user"},
                "displayMessage": "You've used 65% of your included usage",
            }
        if method == "GET" and path == "/api/auth/stripe":
            return 200, {"membershipType": "pro", "isOnStudentPlan": False,
                         "subscriptionStatus": "active", "email": "e2e@example.com"}
        if method == "GET" and path == "/api/auth/me":
            return 200, {"email": "e2e@example.com", "sub": self.settings["subject"]}
        return 404, {"error": "not_found"}


class ClaudeSignIn:
    """console.anthropic.com: the token endpoint, which only a refused sign-in reaches."""

    def answer(self, method, path, query, headers, body):
        if method == "POST" and path == "/v1/oauth/token":
            return 400, {"error": "invalid_grant",
                         "error_description": "Refresh token not found or invalid"}
        return 404, {"error": "not_found"}


class Refusing:
    """Any service with a revoked credential."""

    def answer(self, method, path, query, headers, body):
        return 401, {"error": {"code": 401, "message": "Invalid credentials"}}


class Fallback:
    """A group's service on a host that already has one: what it does not answer (None) goes
    to the host's first service."""

    def __init__(self, first, then):
        self.first, self.then = first, then

    def answer(self, method, path, query, headers, body):
        return (self.first.answer(method, path, query, headers, body) or
                self.then.answer(method, path, query, headers, body))


# In the "malformed" mode, the usage reply of each built-in service on its way out: (host, path)
# -> what is sent instead of the reading, each in a way the tool's reply can go wrong.
MALFORMED = {
    # Cut off mid-reply.
    ("api.anthropic.com", "/api/oauth/usage"):
        lambda reply: json.dumps(reply).encode()[:60],
    # A sign-in page where the JSON should be.
    ("api.github.com", "/copilot_internal/user"):
        lambda reply: b"<!DOCTYPE html><html><head><title>Sign in to GitHub</title></head>"
                      b"<body><form action=\"/session\"></form></body></html>",
    ("api.github.com", "/users/e2e-octocat/settings/billing/premium_request/usage"):
        lambda reply: {"usageItems": "unavailable"},
    # The right fields with the wrong types: numbers as text, an object for a list.
    ("cloudcode-pa.googleapis.com", "/v1internal:retrieveUserQuota"):
        lambda reply: {"buckets": {bucket["modelId"]: str(bucket["remainingFraction"])
                                   for bucket in reply["buckets"]}},
    ("cursor.com", "/api/dashboard/get-current-period-usage"):
        lambda reply: dict(reply, planUsage="65%"),
}

SERVICES = {
    "console.anthropic.com": ClaudeSignIn(),
    "cursor.com": Cursor(config["cursor"]),
    "api.anthropic.com": Claude(config["claude"]),
    "api.github.com": GitHub(config["github"]),
    "cloudcode-pa.googleapis.com": CodeAssist(config["gemini"]),
}
BUILT_IN = set(SERVICES)
# Headers that carry a credential, logged by their fingerprints only.
SECRET_HEADERS = set()
# Each group's log_body(host, text), for bodies that carry a credential.
BODY_FILTERS = []
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
for module_name, settings in config.get("groups", {}).items():
    routes = importlib.import_module(module_name)
    for host, service in routes.services(settings, config.get("mode", "readings")).items():
        SERVICES[host] = Fallback(service, SERVICES[host]) if host in SERVICES else service
    SECRET_HEADERS |= set(getattr(routes, "SECRET_HEADERS", []))
    if hasattr(routes, "log_body"):
        BODY_FILTERS.append(routes.log_body)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # the JSON log replaces the console line
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").split(":")[0]
        parts = urlsplit(self.path)
        headers = {name.lower(): value for name, value in self.headers.items()}
        logged = dict(headers)
        if "authorization" in logged:
            scheme, _, token = logged["authorization"].partition(" ")
            logged["authorization"] = scheme + " sha256:" + fingerprint(token)
        for name in SECRET_HEADERS & set(logged):
            logged[name] = "sha256:" + fingerprint(logged[name])
        if "cookie" in logged:
            logged["cookie"] = "sha256:" + fingerprint(logged["cookie"])
        service = SERVICES.get(host)
        if config.get("refuse") and host in BUILT_IN and host != "console.anthropic.com":
            service = Refusing()
        if service is None:
            status, reply = 404, {"error": "no stand-in for " + host}
        else:
            status, reply = service.answer(self.command, parts.path, parts.query, headers, body)
            spoil = MALFORMED.get((host, parts.path))
            if config.get("mode") == "malformed" and status == 200 and spoil and reply:
                reply = spoil(reply)
        text = body.decode(errors="replace")
        if headers.get("content-type", "").startswith("application/x-www-form-urlencoded"):
            # Form fields that carry tokens are logged by their fingerprints only.
            text = urlencode([(key, "sha256:" + fingerprint(value) if "token" in key else value)
                              for key, value in parse_qsl(text)])
        for log_body in BODY_FILTERS:
            text = log_body(host, text)
        log({"host": host, "method": self.command, "path": parts.path, "query": parts.query,
             "headers": logged, "body": text[:4000], "status": status})
        data = reply if isinstance(reply, bytes) else json.dumps(reply).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(config["cert"], config["key"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(config["ready"], "w", encoding="utf-8") as ready:
        ready.write("ready\n")
    server.serve_forever()


main()

"""Stand-in of Cursor's dashboard endpoint for Grok Bot's weekly allowance, for https_server.py.

It shares cursor.com with the Cursor stand-in: it answers only the Grok Bot usage status and
passes every other request on (None). It accepts only the cookie made from Cursor's own
session; the pasted session is a stale one and is refused, so a reading proves both were tried
in their order. By the run's mode: "readings" gives the settings' status, "refused" refuses
every session, "malformed" answers with a page that is not JSON."""

PATH = "/api/dashboard/get-sand-usage-status"


class GrokBotUsage:
    def __init__(self, settings, mode):
        self.settings, self.mode = settings, mode

    def answer(self, method, path, query, headers, body):
        if path != PATH:
            return None
        if method != "POST":
            return 405, {"error": "method_not_allowed"}
        if self.mode == "malformed":
            return 200, b"<!DOCTYPE html><html><body>Cursor is updating</body></html>"
        cookie = "WorkosCursorSessionToken=" + self.settings["cookieValue"]
        if self.mode == "refused" or headers.get("cookie") != cookie:
            return 401, {"error": "not_authenticated"}
        return 200, self.settings["reply"]


def services(settings, mode):
    """{host: service} for the run's mode."""
    return {"cursor.com": GrokBotUsage(settings, mode)}

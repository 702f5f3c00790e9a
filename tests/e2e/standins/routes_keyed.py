"""Stand-ins of the key- and session-based tools' endpoints, for https_server.py."""

# Headers that carry a key; the server logs them by their fingerprints.
SECRET_HEADERS = []


def services(settings, mode):
    """{host: service} for the run's mode: "readings", "refused" or "malformed"."""
    return {}

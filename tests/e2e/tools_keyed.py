"""The tools read from HTTPS endpoints with an API key or a stored session: their planted keys,
their stand-ins' settings and the checks of what the program made of the replies."""

TOOLS = []
HOSTS = []
SECRETS = []
ROUTES = "routes_keyed"


def plant(run):
    """Writes the tools' keys where they are read; returns the stand-ins' settings."""
    return {}


def asked(run):
    return []


def notices(run):
    return []


def readings_checks(checks, run, payload, limits, resets, pace):
    pass


def refused_checks(checks, run, payload, limits):
    pass


def malformed_checks(checks, run, payload, limits):
    pass

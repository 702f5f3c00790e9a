"""Stand-ins of the key- and session-based tools' endpoints, for https_server.py.

Each service answers the requests its tool makes with the key planted for it: a reading in the
"readings" mode, a refusal of the key in the "refused" mode and a reply that cannot be read in
the "malformed" mode. A request without the planted key is refused in every mode.
"""
import json
import time
from urllib.parse import parse_qsl

# Headers that carry a key; the server logs them by their fingerprints.
SECRET_HEADERS = ["x-csrftoken", "x-xsrf-token", "x-csrf-token", "x-api-key"]

MALFORMED_HTML = b"<html><body>Bad gateway</body></html>"


def iso(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


class Keyed:
    """A service reached with "Authorization: Bearer <key>"."""

    refusal = 401, {"error": {"message": "Invalid API key"}}

    def __init__(self, settings, mode):
        self.settings = settings
        self.mode = mode

    def answer(self, method, path, query, headers, body):
        if headers.get("authorization") != "Bearer " + self.settings["key"]:
            return self.refusal
        if self.mode == "refused":
            return self.refusal
        return self.reply(method, path, query, headers, body)


class Venice(Keyed):
    """api.venice.ai: the key's balances."""

    def reply(self, method, path, query, headers, body):
        if method == "GET" and path == "/api/v1/api_keys/rate_limits" and not query:
            if self.mode == "malformed":
                return 200, {"data": {"balances": {}, "accessPermitted": True}}
            return 200, {"data": {"accessPermitted": True, "apiTier": {"id": "paid"},
                                  "balances": {"USD": "12.50", "DIEM": 4.5,
                                               "BUNDLED_CREDITS": 0}}}
        return 404, {"error": "not found"}


class DeepSeek(Keyed):
    """api.deepseek.com: the API key's balance."""

    def reply(self, method, path, query, headers, body):
        if method == "GET" and path == "/user/balance" and not query:
            if self.mode == "malformed":
                return 200, MALFORMED_HTML
            return 200, {"is_available": True, "balance_infos": [
                {"currency": "CNY", "total_balance": "0.00", "granted_balance": "0.00",
                 "topped_up_balance": "0.00"},
                {"currency": "USD", "total_balance": "8.40", "granted_balance": "1.40",
                 "topped_up_balance": "7.00"}]}
        return 404, {"error": "not found"}


class OpenRouter(Keyed):
    """openrouter.ai: the account's credits and the key's own usage."""

    def reply(self, method, path, query, headers, body):
        if self.mode == "malformed" and path in ("/api/v1/credits", "/api/v1/key"):
            return 200, {"credits": {"total_credits": 25}}
        if method == "GET" and path == "/api/v1/credits" and not query:
            return 200, {"data": {"total_credits": 25, "total_usage": 7.5}}
        if method == "GET" and path == "/api/v1/key" and not query:
            return 200, {"data": {"label": "sk-or-v1-e2e...", "usage": 7.5, "limit": None,
                                  "usage_daily": 0.4, "usage_weekly": "2.10",
                                  "usage_monthly": 7.5, "is_free_tier": False}}
        return 404, {"error": {"code": 404, "message": "Not Found"}}


class Zai(Keyed):
    """api.z.ai: the coding plan's quota envelope and the subscribed plan."""

    def reply(self, method, path, query, headers, body):
        now = self.settings["now"]
        if method == "GET" and path == "/api/monitor/usage/quota/limit" and not query:
            if self.mode == "malformed":
                return 200, {"code": 200, "success": True, "data": {"limits": "none"}}
            return 200, {"code": 200, "msg": "Operation successful", "success": True,
                         "data": {"limits": [
                             {"type": "TIME_LIMIT", "unit": 5, "number": 1, "usage": 1000,
                              "currentValue": 120, "remaining": 880,
                              "nextResetTime": int(now + 20 * 86400) * 1000},
                             {"type": "TOKENS_LIMIT", "unit": 6, "number": 1, "percentage": 30,
                              "nextResetTime": int(now + 4 * 86400) * 1000},
                             {"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 75,
                              "nextResetTime": int(now + 2 * 3600) * 1000},
                         ]}}
        if method == "GET" and path == "/api/biz/subscription/list" and not query:
            return 200, {"code": 200, "success": True,
                         "data": [{"productName": "GLM Coding Pro", "status": "VALID"}]}
        return 404, {"code": 404, "msg": "Not Found", "success": False}


class Synthetic(Keyed):
    """api.synthetic.new: the key's quotas."""

    def reply(self, method, path, query, headers, body):
        now = self.settings["now"]
        if method == "GET" and path == "/v2/quotas" and not query:
            if self.mode == "malformed":
                return 200, {"plan": "Standard", "data": {"quotas": []}}
            return 200, {
                "plan": "Standard",
                "rollingFiveHourLimit": {"max": 200, "remaining": 150, "requests": 3,
                                         "renewsAt": iso(now + 3 * 3600)},
                "weeklyTokenLimit": {"percentRemaining": 20, "maxCredits": "$20.00",
                                     "remainingCredits": "$4.00",
                                     "resetsAt": iso(now + 5 * 86400)},
                "search": {"hourly": {"limit": 100, "requests": 12,
                                      "renewsAt": iso(now + 1800)}},
            }
        return 404, {"error": "not found"}


class Fireworks(Keyed):
    """api.fireworks.ai: the accounts the key reaches and an account's billing summary."""

    def reply(self, method, path, query, headers, body):
        if method == "GET" and path == "/v1/accounts" and not query:
            if self.mode == "malformed":
                return 200, MALFORMED_HTML
            return 200, {"accounts": [{"name": "accounts/e2e-prod",
                                       "displayName": "E2E production"}]}
        if method == "GET" and path == "/v1/accounts/e2e-prod/billing/summary":
            return 200, {"lineItems": [
                {"description": "Serverless inference",
                 "totalCost": {"currencyCode": "USD", "units": "12", "nanos": 500000000}},
                {"description": "Fine-tuning",
                 "totalCost": {"currencyCode": "USD", "units": 3}},
                {"description": "Other currency",
                 "totalCost": {"currencyCode": "EUR", "units": 99}},
            ]}
        return 404, {"error": {"code": 5, "message": "account not found"}}


class Hyper(Keyed):
    """hyper.charm.sh: the account's Hypercredits."""

    def reply(self, method, path, query, headers, body):
        if method == "GET" and path == "/v1/credits" and not query:
            if self.mode == "malformed":
                return 200, {"balance": True, "balance_usd": "lots"}
            return 200, {"balance": 123.4}
        return 404, {"error": "not found"}


class KimiCode(Keyed):
    """api.kimi.com: the Kimi Code coding quota."""

    def reply(self, method, path, query, headers, body):
        now = self.settings["now"]
        if method == "GET" and path == "/coding/v1/usages" and not query:
            if self.mode == "malformed":
                return 200, MALFORMED_HTML
            return 200, {
                "user": {"userId": "e2e", "membership": {"level": "LEVEL_BASIC"}},
                "usage": {"limit": "2000", "remaining": "500", "resetTime": iso(now + 3 * 86400)},
                "limits": [{"window": {"duration": 300, "timeUnit": "TIME_UNIT_MINUTE"},
                            "detail": {"limit": "100", "used": "25",
                                       "resetTime": iso(now + 4 * 3600)}}],
            }
        return 404, {"error": "not found"}


class MistralConsole:
    """console.mistral.ai and admin.mistral.ai: the Vibe usage, read with the console session's
    cookies (the session cookie and the CSRF token)."""

    INPUTS = {
        "/api-ui/trpc/billing.vibeUsage":
            {"batch": "1", "input": '{"0":{"json":null,"meta":{"values":["undefined"],"v":1}}}'},
        "/api/local-trpc/billing.vibeUsage":
            {"input": '{"json":null,"meta":{"values":["undefined"],"v":1}}'},
    }

    def __init__(self, settings, mode):
        self.settings = settings
        self.mode = mode

    def answer(self, method, path, query, headers, body):
        cookies = sorted(part.strip() for part in headers.get("cookie", "").split(";"))
        signed_in = cookies == sorted(self.settings["cookies"]) and \
            headers.get("x-csrftoken") == self.settings["csrf"]
        if method != "GET" or path not in self.INPUTS:
            return 404, b"<!DOCTYPE html><html><body>Not found</body></html>"
        if not signed_in or self.mode == "refused":
            return 401, [{"error": {"json": {"message": "UNAUTHORIZED", "code": -32001,
                                             "data": {"code": "UNAUTHORIZED",
                                                      "httpStatus": 401}}}}]
        if self.mode == "malformed":
            return 200, [{"result": {"data": {"json": {"usage_percentage": None,
                                                       "payg_enabled": False}}}}]
        return 200, [{"result": {"data": {"json": {
            "usage_percentage": " 72.4 ", "reset_at": self.settings["resetAt"],
            "payg_enabled": False, "quota_changed_this_month": False}}}}]


class NousPortal(Keyed):
    """eu.portal.nousresearch.com: the account's subscription and credits."""

    def reply(self, method, path, query, headers, body):
        now = self.settings["now"]
        if method == "GET" and path == "/api/oauth/account" and not query:
            if self.mode == "malformed":
                return 200, {"error": "internal", "subscription": {"plan": "Plus"}}
            return 200, {
                "subscription": {"plan": " Plus ", "monthly_credits": 20,
                                 "credits_remaining": "4.60", "rollover_credits": 0,
                                 "current_period_end": iso(now + 9 * 86400)},
                "paid_service_access": {"allowed": True, "total_usable_credits": 4.6,
                                        "purchased_credits_remaining": 0,
                                        "member_spend_cap_exceeded": False},
            }
        return 404, {"error": "not_found"}


class QwenConsole:
    """modelstudio.console.alibabacloud.com: the Model Studio console that Qwen's Coding Plan
    quota is read from with the console's cookies: the coding-plan page (which carries the
    gateway's sec_token), the user-info fallback and the console gateway."""

    BROWSER = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
               "(KHTML, like Gecko) Chrome/143.0.0.0 Safari/537.36")

    def __init__(self, settings, mode):
        self.settings = settings
        self.mode = mode

    def answer(self, method, path, query, headers, body):
        signed_in = headers.get("cookie") == self.settings["cookie"] and \
            headers.get("user-agent") == self.BROWSER and self.mode != "refused"
        if not signed_in:
            return 401, {"code": "ConsoleNeedLogin", "message": "NotLogined",
                         "successResponse": False}
        if method == "GET" and path == "/ap-southeast-1/" and query == "tab=coding-plan":
            page = ('<!DOCTYPE html><html><head><script>window.ALIYUN_CONSOLE_CONFIG = '
                    '{"portalType":"ONE_CONSOLE","sec_token": "%s"};</script></head>'
                    '<body></body></html>' % self.settings["secToken"])
            return 200, page.encode()
        if method == "POST" and path == "/data/api.json":
            return 200, self.gateway()
        return 404, b"<!DOCTYPE html><html><body>Not found</body></html>"

    def gateway(self):
        now = self.settings["now"]
        if self.mode == "malformed":
            packed = '{"codingPlanInstanceInfos": [{"planName": "Coding Plan Lite"'
        else:
            packed = json.dumps({"codingPlanInstanceInfos": [
                {"planName": "Coding Plan Pro", "status": "EXPIRED",
                 "instanceEndTime": int(now - 86400) * 1000,
                 "codingPlanQuotaInfo": {"per5HourUsedQuota": 1, "per5HourTotalQuota": 2}},
                {"planName": "Coding Plan Lite", "status": "VALID",
                 "instanceEndTime": int(now + 20 * 86400) * 1000,
                 "codingPlanQuotaInfo": {
                     "per5HourUsedQuota": 900, "per5HourTotalQuota": 1200,
                     "per5HourQuotaNextRefreshTime": int(now + 2 * 3600) * 1000,
                     "perWeekUsedQuota": "1234", "perWeekTotalQuota": 6000,
                     "perWeekQuotaNextRefreshTime": int(now + 3 * 86400),
                     "perBillMonthUsedQuota": 2000, "perBillMonthTotalQuota": 18000}},
            ]})
        return {"code": "200", "successResponse": True, "requestId": "e2e",
                "data": {"DataV2": {"ret": ["SUCCESS::ok"], "data": {"data": packed}}}}


class AnthropicCost:
    """api.anthropic.com: the organisation cost report, read with an admin key in x-api-key.
    Other paths on the host are Claude's and pass on."""

    PATH = "/v1/organizations/analytics/cost"

    def __init__(self, settings, mode):
        self.settings = settings
        self.mode = mode

    def answer(self, method, path, query, headers, body):
        if path != self.PATH:
            return None
        if headers.get("x-api-key") != self.settings["key"] or self.mode == "refused":
            return 401, {"type": "error", "error": {"type": "authentication_error",
                                                   "message": "invalid x-api-key"}}
        items = dict(parse_qsl(query))
        if "ending_at" in items:
            # The daily history: one bucket per day, in cents.
            return 200, {"data": [{"starting_at": day, "ending_at": day, "cost":
                                   {"amount": str(cents), "currency": "USD"}}
                                  for day, cents in self.settings["days"]],
                         "has_more": False, "next_page": None}
        if self.mode == "malformed":
            return 200, {"data": "unavailable", "has_more": False}
        return 200, {"data": [{"starting_at": items.get("starting_at"),
                               "cost": {"amount": 5000, "currency": "USD"}},
                              {"starting_at": items.get("starting_at"),
                               "cost": {"amount": " 2500 ", "currency": "USD"}},
                              {"cost": {"amount": True}}],
                     "has_more": False, "next_page": None}


class OpenAICost(Keyed):
    """api.openai.com: the organisation costs, in two pages."""

    def reply(self, method, path, query, headers, body):
        if method != "GET" or path != "/v1/organization/costs":
            return 404, {"error": {"message": "not found"}}
        if self.mode == "malformed":
            return 200, MALFORMED_HTML
        items = dict(parse_qsl(query))
        if "end_time" in items:
            return 200, {"object": "page", "data": [], "has_more": False, "next_page": None}
        bucket = {"object": "bucket", "start_time": int(items.get("start_time", 0))}
        if items.get("page") == "page_2":
            return 200, {"object": "page", "has_more": False, "next_page": None, "data": [
                dict(bucket, results=[{"amount": {"value": "0.75", "currency": "usd"}}])]}
        return 200, {"object": "page", "has_more": True, "next_page": "page_2", "data": [
            dict(bucket, results=[{"amount": {"value": 1.25, "currency": "usd"}},
                                  {"amount": {"value": 0.5, "currency": "usd"}}])]}


class DeepSeekPlatform(Keyed):
    """platform.deepseek.com: the platform console's month of usage, read with the userToken of
    a signed-in session."""

    def reply(self, method, path, query, headers, body):
        items = dict(parse_qsl(query))
        month = time.gmtime(self.settings["now"])
        if method != "GET" or items != {"month": str(month.tm_mon), "year": str(month.tm_year)}:
            return 404, {"code": 404, "msg": "not found"}
        today = time.strftime("%Y-%m-%d", month)
        if path == "/api/v0/usage/amount":
            return 200, self.envelope({"total": [
                {"model": "deepseek-chat", "usage": [
                    {"type": "PROMPT_CACHE_HIT_TOKEN", "amount": "600000"},
                    {"type": "prompt_cache_miss_token", "amount": 400000},
                    {"type": "RESPONSE_TOKEN", "amount": 250000},
                    {"type": "REQUEST", "amount": 320}]},
                {"model": "deepseek-reasoner", "usage": [
                    {"type": "RESPONSE_TOKEN", "amount": 100000}]}],
                "days": [{"date": today, "data": [{"model": "deepseek-chat", "usage": [
                    {"type": "RESPONSE_TOKEN", "amount": 5000},
                    {"type": "PROMPT_CACHE_MISS_TOKEN", "amount": "7000"},
                    {"type": "REQUEST", "amount": 9}]}]},
                    {"date": "2000-01-01", "data": [{"usage": [
                        {"type": "RESPONSE_TOKEN", "amount": 99999}]}]}]})
        if path == "/api/v0/usage/cost":
            return 200, self.envelope([{"currency": "usd", "total": [
                {"model": "deepseek-chat", "usage": [
                    {"type": "PROMPT_CACHE_HIT_TOKEN", "amount": "0.06"},
                    {"type": "PROMPT_CACHE_MISS_TOKEN", "amount": 0.108},
                    {"type": "RESPONSE_TOKEN", "amount": "0.275"},
                    {"type": "REQUEST", "amount": 99}]}]}])
        return 404, {"code": 404, "msg": "not found"}

    @staticmethod
    def envelope(payload):
        return {"code": 0, "msg": "", "data": {"biz_code": 0, "biz_msg": "",
                                               "biz_data": payload}}


SERVICES = {
    "venice": ("api.venice.ai", Venice),
    "deepseek": ("api.deepseek.com", DeepSeek),
    "deepseek-platform": ("platform.deepseek.com", DeepSeekPlatform),
    "openrouter": ("openrouter.ai", OpenRouter),
    "zai": ("api.z.ai", Zai),
    "synthetic": ("api.synthetic.new", Synthetic),
    "fireworks": ("api.fireworks.ai", Fireworks),
    "hyper": ("hyper.charm.sh", Hyper),
    "kimi": ("api.kimi.com", KimiCode),
    "nous": ("eu.portal.nousresearch.com", NousPortal),
    "openaiapi": ("api.openai.com", OpenAICost),
}


def services(settings, mode):
    """{host: service} for the run's mode: "readings", "refused" or "malformed"."""
    answering = {}
    for tool, (host, kind) in SERVICES.items():
        if tool in settings:
            answering[host] = kind(dict(settings[tool], now=settings["now"]), mode)
    if "anthropicapi" in settings:
        answering["api.anthropic.com"] = AnthropicCost(settings["anthropicapi"], mode)
    if "qwen" in settings:
        answering["modelstudio.console.alibabacloud.com"] = QwenConsole(
            dict(settings["qwen"], now=settings["now"]), mode)
    if "mistral" in settings:
        console = MistralConsole(settings["mistral"], mode)
        answering["console.mistral.ai"] = answering["admin.mistral.ai"] = console
    return answering

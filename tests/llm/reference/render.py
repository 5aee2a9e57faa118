"""Reference renderer for the chat-template tests.

Reads {"cases": [{"template": str, "context": {...}}]} on stdin and writes a
list of {"output": str} or {"error": str}, rendering each template the way
chat templates are rendered: trim_blocks, lstrip_blocks, loop controls, a
raise_exception global and a tojson that neither escapes HTML nor sorts keys.
"""
import json
import sys

import jinja2.ext
from jinja2.exceptions import TemplateError
from jinja2.sandbox import ImmutableSandboxedEnvironment


def raise_exception(message):
    raise TemplateError(message)


def tojson(x, ensure_ascii=False, indent=None, separators=None, sort_keys=False):
    return json.dumps(x, ensure_ascii=ensure_ascii, indent=indent, separators=separators, sort_keys=sort_keys)


env = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True, extensions=[jinja2.ext.loopcontrols])
env.filters["tojson"] = tojson
env.globals["raise_exception"] = raise_exception

results = []
for case in json.load(sys.stdin)["cases"]:
    try:
        results.append({"output": env.from_string(case["template"]).render(**case.get("context", {}))})
    except Exception as error:  # every failure is an expected outcome of some case
        results.append({"error": str(error)})
json.dump(results, sys.stdout, ensure_ascii=False)

"""A tiny Django project for the test-client tests: settings made once per process, and this module as
its URL configuration."""
import django
from django.conf import settings
import itertools

from django.http import HttpResponse, HttpResponseRedirect, JsonResponse, StreamingHttpResponse
from django.urls import path


def pet(request, pet_id):
    return JsonResponse({"id": pet_id})


def create_pet(request):
    return JsonResponse({"created": request.body.decode()}, status=201)


def fail(request):
    raise LookupError("view failed")


def upload(request):
    return JsonResponse({"files": list(request.FILES), "post": dict(request.POST)})


def hop(request, n):
    return HttpResponseRedirect(f"/hop/{n - 1}" if n > 1 else "/pets/9")


def empty(request):
    return HttpResponse(b"", status=204)


# Chunks the streaming views have produced, for tests that check nobody read ahead of the test.
produced = []


def chunks(count):
    for n in itertools.count() if count is None else range(count):
        produced.append(n)
        yield b"chunk %d;" % n


async def async_chunks(count):
    for chunk in chunks(count):
        yield chunk


def streamed(request, count):
    """The chunks as a response; with ?async=1 from an asynchronous iterator."""
    source = async_chunks(count) if request.GET.get("async") else chunks(count)
    return StreamingHttpResponse(source, content_type="application/octet-stream")


def stream(request):
    return streamed(request, 200)


def endless(request):
    return streamed(request, None)


def broken_chunks():
    yield b"chunk 0;"
    raise LookupError("the stream broke")


def broken(request):
    return StreamingHttpResponse(broken_chunks(), content_type="application/octet-stream")


urlpatterns = [
    path("pets/<int:pet_id>", pet),
    path("pets", create_pet),
    path("fail", fail),
    path("empty", empty),
    path("upload", upload),
    path("hop/<int:n>", hop),
    path("stream", stream),
    path("endless", endless),
    path("broken", broken),
]


def setup():
    if not settings.configured:
        settings.configure(ROOT_URLCONF=__name__, ALLOWED_HOSTS=["testserver"], SECRET_KEY="tests", MIDDLEWARE=[],
                           DEBUG=False, USE_TZ=True)
        django.setup()

"""Hooks and wrappers record into the map at once when it does not buffer: the matched operation's hit
count rises once per recorded exchange."""
import asyncio

import flask
import httpx
import pytest
import requests

import lumivore_plainfold as m
from conftest import PETSTORE
from recording_objects import closed_response, pet_server


def hits(coverage, path="/pets/{id}"):
    return coverage.operation_report("GET", path)["hits"]


def test_session_tracked_twice_counts_each_response_once():
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=False)
    with pet_server() as base_url, requests.Session() as session:
        coverage.requests.track_session(session)
        coverage.requests.track_session(session)
        session.get(f"{base_url}/pets/1", timeout=10)
    assert hits(coverage) == 1


def test_awaited_hook_counts_once():
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=False)
    hook = coverage.httpx.track_client(httpx.AsyncClient()).event_hooks["response"][0]
    response = closed_response()
    response.request = httpx.Request("GET", "http://api.test/pets/3")
    awaitable = hook(response)

    async def run():
        return await awaitable

    assert asyncio.run(run()) is None
    with pytest.raises(RuntimeError):
        next(awaitable)
    assert hits(coverage) == 1


def test_flask_client_tracked_twice_counts_once():
    coverage = m.CoverageMap.from_dict(PETSTORE, buffering=False)
    app = flask.Flask("hits")

    @app.get("/pets/<int:pet_id>")
    def pet(pet_id):
        return {"id": pet_id}

    client = coverage.flask.track_client(coverage.flask.track_client(app.test_client()))
    client.get("/pets/1")
    assert hits(coverage) == 1

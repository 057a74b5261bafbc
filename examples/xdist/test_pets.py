"""A suite that pytest-xdist spreads over its workers; conftest.py gathers the coverage of all of them."""
import pytest


QUERIES = ["", "?limit=1", "?limit=0", "?limit=500", "?species=dog", "?species=fish"]


@pytest.mark.parametrize("query", QUERIES)
def test_list_pets(client, query):
    assert client.get(f"/api/v1/pets{query}").status_code in (200, 400)


@pytest.mark.parametrize("pet_id, status", [(1, 200), (2, 200), (0, 404), (99, 404)])
def test_fetch_a_pet(client, pet_id, status):
    assert client.get(f"/api/v1/pets/{pet_id}").status_code == status


@pytest.mark.parametrize("pet, status", [
    ({"name": "Kiwi", "species": "bird", "tags": ["loud"]}, 201),
    ({"name": "Nemo", "species": "fish"}, 422),
    ({"species": "cat"}, 422),
])
def test_create_a_pet(client, pet, status):
    assert client.post("/api/v1/pets", json=pet).status_code == status


def test_delete_a_pet(client):
    assert client.delete("/api/v1/pets/1").status_code == 204


def test_a_known_server_fault_is_kept_as_an_operation_error(request):
    # Errors recorded by a worker reach the controller with the rest of its state.
    request.config.lumivore.record_error("DELETE", "/pets/{petId}", "deleting twice answers 500")

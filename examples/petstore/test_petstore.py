"""The pet store's own tests. They know nothing of coverage: conftest.py measures them. Like any real
suite they also send what the API must refuse, which is what makes a keyword covered rather than
only partly: it was seen both satisfied and violated."""
import pytest


def test_list_pets(client):
    response = client.get("/api/v1/pets?limit=1")
    assert response.status_code == 200
    assert len(response.get_json()) == 1


def test_list_pets_by_species(client):
    response = client.get("/api/v1/pets", query_string={"species": "dog"})
    assert [pet["name"] for pet in response.get_json()] == ["Rex"]


@pytest.mark.parametrize("limit", ["500", "0", "many"])
def test_limit_out_of_range(client, limit):
    assert client.get(f"/api/v1/pets?limit={limit}").status_code == 400


def test_unknown_species_finds_nothing(client):
    assert client.get("/api/v1/pets", query_string={"species": "fish"}).get_json() == []


@pytest.mark.parametrize("pet_id", ["0", "rex"])
def test_fetch_with_an_invalid_id(client, pet_id):
    assert client.get(f"/api/v1/pets/{pet_id}").status_code == 404


def test_create_and_fetch_a_pet(client):
    created = client.post("/api/v1/pets", json={"name": "Kiwi", "species": "bird", "tags": ["loud"]})
    assert created.status_code == 201
    pet_id = created.get_json()["id"]
    assert client.get(f"/api/v1/pets/{pet_id}").get_json()["name"] == "Kiwi"


@pytest.mark.parametrize("pet", [{"name": "Nemo", "species": "fish"}, {"species": "cat"}, ["Nemo"]])
def test_create_refuses_an_invalid_pet(client, pet):
    assert client.post("/api/v1/pets", json=pet).status_code == 422


def test_delete_a_pet(client):
    assert client.delete("/api/v1/pets/2").status_code == 204
    assert client.get("/api/v1/pets/2").status_code == 404

"""The pet store's own tests. They know nothing of coverage: conftest.py measures them."""


def test_list_pets(client):
    response = client.get("/api/v1/pets?limit=1")
    assert response.status_code == 200
    assert len(response.get_json()) == 1


def test_list_pets_by_species(client):
    response = client.get("/api/v1/pets", query_string={"species": "dog"})
    assert [pet["name"] for pet in response.get_json()] == ["Rex"]


def test_limit_out_of_range(client):
    assert client.get("/api/v1/pets?limit=500").status_code == 400


def test_create_and_fetch_a_pet(client):
    created = client.post("/api/v1/pets", json={"name": "Kiwi", "species": "bird", "tags": ["loud"]})
    assert created.status_code == 201
    pet_id = created.get_json()["id"]
    assert client.get(f"/api/v1/pets/{pet_id}").get_json()["name"] == "Kiwi"


def test_create_needs_a_known_species(client):
    assert client.post("/api/v1/pets", json={"name": "Nemo", "species": "fish"}).status_code == 422


def test_delete_a_pet(client):
    assert client.delete("/api/v1/pets/2").status_code == 204
    assert client.get("/api/v1/pets/2").status_code == 404

"""A small pet store API in Flask: the service whose test suite the demo measures."""
from flask import Flask, jsonify, request

SPECIES = ("cat", "dog", "bird")


def create_app():
    app = Flask(__name__)
    pets = {1: {"id": 1, "name": "Tom", "species": "cat", "tags": ["indoor"]},
            2: {"id": 2, "name": "Rex", "species": "dog", "tags": []}}

    def problem(status, detail):
        return jsonify({"status": status, "detail": detail}), status

    @app.get("/api/v1/pets")
    def list_pets():
        limit = request.args.get("limit", default="20")
        if not limit.isdigit() or not 1 <= int(limit) <= 100:
            return problem(400, "limit must be between 1 and 100")
        limit = int(limit)
        species = request.args.get("species")
        found = [p for p in pets.values() if species is None or p["species"] == species]
        return jsonify(found[:limit])

    @app.post("/api/v1/pets")
    def create_pet():
        body = request.get_json(silent=True)
        if not isinstance(body, dict) or not isinstance(body.get("name"), str) or body.get("species") not in SPECIES:
            return problem(422, "a pet needs a name and a known species")
        pet_id = max(pets, default=0) + 1
        pets[pet_id] = {"id": pet_id, "name": body["name"], "species": body["species"], "tags": body.get("tags", [])}
        return jsonify(pets[pet_id]), 201

    @app.get("/api/v1/pets/<int:pet_id>")
    def get_pet(pet_id):
        if pet_id not in pets:
            return problem(404, "no such pet")
        return jsonify(pets[pet_id])

    @app.delete("/api/v1/pets/<int:pet_id>")
    def delete_pet(pet_id):
        if pets.pop(pet_id, None) is None:
            return problem(404, "no such pet")
        return "", 204

    return app

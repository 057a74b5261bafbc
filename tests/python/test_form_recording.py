"""Form bodies from real documents recorded end to end through a tracked Flask test client: Swagger 2.0
file uploads and urlencoded forms with repeated fields."""
import io

import flask

import lumivore_plainfold as m
from conftest import CORPUS


def parameter(report, name):
    """One parameter (by name) or body model (by media type) of an operation report, with its keywords
    that are not fully covered by schema path."""
    for entry in report["parameters"]:
        if name in (entry.get("name"), entry.get("media_type")):
            return entry, {k["schema_path"]: k for k in entry.get("keywords", [])}
    raise AssertionError(f"no parameter {name}")


def test_swagger2_pet_store_file_upload():
    coverage = m.CoverageMap.from_path(CORPUS / "swagger-2.0" / "swagger-petstore-v2" / "petstorev2.json",
                                       buffering=False)
    app = flask.Flask("uploads")

    @app.post("/v2/pet/<int:pet_id>/uploadImage")
    def upload(pet_id):
        upload = flask.request.files["file"]
        return {"code": 200, "type": "ok", "message": f"{pet_id}:{len(upload.read())}"}

    @app.post("/v2/pet/<int:pet_id>")
    def update(pet_id):
        return "", 405 if flask.request.form.get("status") == "gone" else 200

    client = coverage.flask.track_client(app.test_client())
    # Content that other readings would turn into an array or a boolean stays text.
    for content in (b"1,2", b"true"):
        response = client.post("/v2/pet/7/uploadImage",
                               data={"additionalMetadata": "front", "file": (io.BytesIO(content), "pet.png")},
                               content_type="multipart/form-data")
        assert response.status_code == 200
    client.post("/v2/pet/7", data={"name": "Rex", "status": "sold"})

    report = coverage.operation_report("POST", "/v2/pet/{petId}/uploadImage")
    assert report["hits"] == 2
    # "type": "file" cannot fail: one upload covers it, and no gap asks for a violating file.
    upload, open_keywords = parameter(report, "file")
    assert upload["hits"] == 2
    assert upload["coverage"] == {"covered": 1, "partial": 0, "total": 1, "percent": 100.0}
    assert open_keywords == {}
    assert parameter(report, "additionalMetadata")[0]["hits"] == 2
    gaps = [g for g in coverage.coverage_gaps()
            if g["path"] == "/v2/pet/{petId}/uploadImage" and g.get("parameter") == "file"]
    assert gaps == []

    form = coverage.operation_report("POST", "/v2/pet/{petId}")
    assert [parameter(form, name)[0]["hits"] for name in ("petId", "name", "status")] == [1, 1, 1]


def test_repeated_urlencoded_fields_collect_into_an_array():
    coverage = m.CoverageMap.from_path(CORPUS / "openapi-3.0" / "twilio" / "twilio_api_v2010.json", buffering=False)
    app = flask.Flask("messages")

    @app.post("/2010-04-01/Accounts/<sid>/Messages.json")
    def send(sid):
        media = flask.request.form.getlist("MediaUrl")
        return {"sid": sid, "num_media": str(len(media))}, 201

    client = coverage.flask.track_client(app.test_client())
    response = client.post("/2010-04-01/Accounts/AC123/Messages.json",
                           data={"To": "+15551230000", "Body": "hi",
                                 "MediaUrl": ["https://example.test/1.png", "https://example.test/2.png"]})
    assert response.status_code == 201

    report = coverage.operation_report("POST", "/2010-04-01/Accounts/{AccountSid}/Messages.json")
    assert report["hits"] == 1
    body, open_keywords = parameter(report, "application/x-www-form-urlencoded")
    assert body["hits"] == 1
    # Both URLs are items of one array: "type": "array" holds and each item's format is checked.
    assert open_keywords["/properties/MediaUrl/type"]["valid"] == 1
    assert open_keywords["/properties/MediaUrl/type"]["invalid"] == 0
    assert open_keywords["/properties/MediaUrl/items/format"]["valid"] == 2

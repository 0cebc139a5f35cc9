#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into corpus/NAME/, from the
message catalogues and the fixtures the tests use. Run it again after a
format changes; the files it writes are committed. The system's Python, for
Debian's python3-jwt (PyJWT), which signs the tickets as a school's backend would."""

import json
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# RakNet message ids and our application packet.
NEW_CONNECTION, DISCONNECTED, LOST, APP = 19, 21, 22, 135
SET_ROLE, RESET_SCHEDULE, LOOKUP_ROOM = 1, 2, 21
TEXT, MUTE, ENTER_ROOM, COMMAND, EXT_TEXT, PERMISSION = 51, 52, 55, 57, 60, 62
START = 1700000000


def s(text):
    b = text.encode() if isinstance(text, str) else text
    return struct.pack(">H", len(b)) + b


def u8(v):
    return struct.pack(">B", v)


def u32(v):
    return struct.pack(">I", v)


def packet(sender, body):
    return u8(sender) + struct.pack(">H", len(body)) + body


def app(sub, fields=b""):
    return bytes([APP, sub]) + fields


def schedule(begin=START + 60, end=START + 3600, viewer=START, anchor=START - 600, close=START + 7200, adjust=0):
    return b"".join(u32(v) for v in (begin, end, viewer, anchor, close, adjust))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def connect_and_enter(sender, role, userid, nickname):
    return (packet(sender, bytes([NEW_CONNECTION])) + packet(sender, app(SET_ROLE, u8(role))) +
            packet(sender, app(ENTER_ROOM, u32(userid) + s(nickname) + s("") + u32(1))))


def text(sender, sub, body, role=0):
    return packet(sender, app(sub, s(body) + s("x") + u32(0) + u32(0) + u8(role)))


def tick(seconds):
    return packet(0x80, struct.pack(">H", seconds))


def chatroom_server():
    anchor = connect_and_enter(0, 1, 1, "老师")
    viewer = connect_and_enter(1, 0, 100, "小明")
    write("chatroom_server", "enter_and_talk", anchor + viewer + text(1, TEXT, "你好") + text(0, TEXT, "同学们好", 1))
    write("chatroom_server", "command", anchor + text(0, COMMAND, "/list"))
    write("chatroom_server", "ext_text",
          anchor + viewer + text(1, EXT_TEXT, '<zt_chat_ext>{"Type":"image","Name":"a.png","Width":800,"Height":600}'))
    write("chatroom_server", "mute_and_permission",
          anchor + viewer + packet(0, app(MUTE, u8(1) + u32(0))) + packet(0, app(MUTE, u8(1) + u32(100) + s("小明"))) +
          packet(0, app(PERMISSION, u8(1) + u32(1))) + packet(1, app(MUTE, u8(0) + u32(100) + s("小明"))) +
          packet(0, app(PERMISSION, u8(99) + u32(1))) + text(1, TEXT, "还能说话吗"))
    write("chatroom_server", "reset_schedule",
          anchor + packet(0, app(RESET_SCHEDULE, u32(1001) + schedule(close=START + 100))) + tick(200) +
          packet(0x40, schedule(close=0)) + tick(1))
    write("chatroom_server", "enter_twice_and_leave",
          anchor + connect_and_enter(2, 0, 1, "老师") + packet(0, bytes([DISCONNECTED])) + packet(2, bytes([LOST])))
    write("chatroom_server", "closed_room", tick(8000) + viewer + text(1, TEXT, "晚了"))
    write("chatroom_server", "flood", viewer + b"".join(text(1, TEXT, "刷屏%d" % i) for i in range(15)))


def centre_server():
    hello = packet(0, bytes([NEW_CONNECTION])) + packet(0, app(SET_ROLE, u8(1)))
    write("centre_server", "lookup_configured", hello + packet(0, app(LOOKUP_ROOM, u32(1001) + schedule() + u32(500))))
    write("centre_server", "lookup_unknown",
          packet(1, bytes([NEW_CONNECTION])) + packet(1, app(LOOKUP_ROOM, u32(4242) + schedule() + u32(0))))
    write("centre_server", "reset_schedule",
          hello + packet(0, app(RESET_SCHEDULE, u32(1001) + schedule(close=START + 9000))) +
          packet(0, bytes([DISCONNECTED])))
    write("centre_server", "viewer_reset_refused",
          packet(2, bytes([NEW_CONNECTION])) + packet(2, app(RESET_SCHEDULE, u32(1001) + schedule())))


def ext_payload():
    ext = [
        '{"Type":"image","Name":"a.png","Width":800,"Height":600,"Other":1}',
        '{"Type":"image","Name":"x.gif"}',
        '{"Type":"voice","Name":"c.amr","Duration":4570}',
        '{"Type":"gift","Name":"鲜花"}',
        '{"Type":"doc"}',
        '{"Type":"practise","ID":12,"TimeSend":1800000000,"Working":1}',
        '{"Type":"practise","ID":12,"UserID":5}',
        '{"Type":"result","ID":12,"UserID":5,"Choice":[2,1]}',
        '{"Type":"result","ID":12,"UserID":6,"Giveup":true,"Blank":"北京","Choice":[1,"2",2.5,4]}',
    ]
    for i, body in enumerate(ext):
        write("ext_payload", "ext_%d" % i, packet(1, ("<zt_chat_ext>" + body).encode()))
    write("ext_payload", "practise_then_results",
          packet(5, b'<zt_chat_ext>{"Type":"practise","ID":12,"UserID":5}') +
          packet(5, b'<zt_chat_ext>{"Type":"result","ID":12,"UserID":5,"Choice":[2,1]}') +
          packet(5, b'<zt_chat_ext>{"Type":"result","ID":12,"UserID":5,"Giveup":false,"Blank":"x","Choice":[3]}'))
    for i, body in enumerate(['{"all":14}', '{"all":1280}', '{"all":-1}', '{"all":2147483648}', '{"all":"14"}']):
        write("ext_payload", "cfg_%d" % i, packet(0x80, ("<zt_chat_cfg>" + body).encode()))


def settings():
    write("settings", "every_key",
          b"centre_password = 0123456789abcdefghijkl\nstore_upload_key = abcdefghijklmnop+/=\n"
          b"stat_url = http://127.0.0.1:7090/\nstore_url = https://store.example:8443\n"
          b"log_dir = /tmp/logs\nlog_level = INFO\ndata_dir = /tmp/data\n")
    write("settings", "comments_and_sections", b"; comment\n# another\n[dodori]\n  log_level = 20000  \n")
    write("settings", "environment",
          b"log_level = WARN\n\0DODORI_LOG_LEVEL=DEBUG\nDODORI_CENTRE_PASSWORD=short\nHOME=/home/x\n")
    write("settings", "bad_url", b"store_url = ftp://x\n")


def server_config():
    write("server_config", "rooms",
          "[server]\nbind = 127.0.0.1\nauto_rooms = true\n\n[room 3003]\nname = 三年三班\nanchor = 10\n"
          "members = 11, 12\ncapacity = 40\npassword = room-secret\nbroadcast_begin = 1700000060\n"
          "close_chatroom = 1700007200\n".encode())
    write("server_config", "server_keys",
          b"[server]\nadvertise = 10.0.0.1\ncentre_port = 7000\nstore_port = 0\ncentre_password = 0123456789abcdefghijkl\n"
          b"store_upload_key = abcdefghijklmnop+/=\nstore_total_limit = 5000\nupload_limit = 1048576\n"
          b"max_auto_rooms = 5\nauto_room_capacity = 50\nauto_room_idle = 60\ndefault_capacity = 10\n"
          b"max_room_capacity = 100\ncentre_max_connections = 64\ntext_rate = 5\n")
    for i, bad in enumerate([b"[server]\ncentre_port = 70000", b"[server]\ncentre_password = tooshort-secret",
                             b"[server]\nbind = localhost", b"[room 0]\n", b"[server\n", b"[server]\nnokey\n"]):
        write("server_config", "bad_%d" % i, bad)


def voice_file():
    # AMR-NB: the magic, then 12.2 kbit/s frames (header 0x3C, 31 bytes) and a no-data frame.
    write("voice_file", "amr_frames", b"#!AMR\n" + (b"\x3c" + bytes(31)) * 5 + b"\x7c" + (b"\x04" + bytes(12)) * 3)
    write("voice_file", "amr_truncated", b"#!AMR\n\x3c" + bytes(10))

    def wav(rate, channels, bits, samples):
        data = bytes(samples * channels * bits // 8)
        fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
        return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" +
                struct.pack("<I", len(data)) + data)

    write("voice_file", "wav_8k_mono", wav(8000, 1, 16, 80))
    write("voice_file", "wav_16k_stereo", wav(16000, 2, 16, 80))
    write("voice_file", "wav_44k_8bit", wav(44100, 1, 8, 100))


def file_store():
    key = "fuzz-upload-key-0123456789"
    up = ("POST /rest/ul?name=a.png HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer %s\r\n"
          "Content-Type: image/png\r\nContent-Length: 5\r\n\r\nhello" % key)
    write("file_store", "upload_then_download",
          (up + "GET /rest/dl/a.png HTTP/1.1\r\nHost: store\r\nConnection: close\r\n\r\n").encode())
    write("file_store", "chunked_upload",
          ("POST /rest/ul?name=b.txt HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer %s\r\n"
           "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" % key).encode())
    write("file_store", "download_missing", b"GET /rest/dl/none.png HTTP/1.1\r\nHost: store\r\n\r\n")
    write("file_store", "head", b"HEAD /rest/dl/%2e%2e%2fx HTTP/1.1\r\nHost: store\r\n\r\n")
    write("file_store", "no_key", b"POST /rest/ul?name=c.png HTTP/1.1\r\nHost: store\r\nContent-Length: 1\r\n\r\nx")
    write("file_store", "framing",
          ("POST /rest/ul?name=d.png HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer %s\r\nContent-Length: 5\r\n"
           "Content-Length: 6\r\n\r\nhello!" % key).encode())
    write("file_store", "multipart",
          ("POST /rest/ul?name=e.png HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer %s\r\n"
           "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 4\r\n\r\n--x\n" % key).encode())


def stat_replies():
    roll_call, qst_types, create_qst = 0, 1, 2
    write("stat_replies", "qst_types",
          packet(qst_types, '{"result":0,"data":[{"type_id":1,"type_name":"判断题","choice_num":2,'
                 '"sub_type":[{"type_id":11,"type_name":"对错","choice_num":2}]},'
                 '{"type_id":2,"type_name":"单选题","choice_num":4}]}'.encode()))
    write("stat_replies", "qst_types_split",
          packet(qst_types, b'{"result":0,"da') + packet(qst_types, b'ta":[{"type_id":3}]}'))
    write("stat_replies", "roll_call_split",
          packet(roll_call, b'{"result":0,"da') + packet(roll_call, 'ta":"甲在线"}'.encode()) +
          packet(roll_call, '{"result":2,"msg":"没有这场直播"}'.encode()))
    write("stat_replies", "create_qst", packet(create_qst, b'{"result":0,"data":77}') +
          packet(create_qst, b'{"result":1,"data":"x"}'))


def stat_service():
    write("stat_service", "qst_types", b"GET /statistic/qst/GetQstTypeList HTTP/1.1\r\nHost: stat\r\n\r\n")
    body = b'{"live_id":1001,"creator":55,"qst_type_id":12,"qst_content":""}'
    write("stat_service", "create_qst",
          b"POST /statistic/qst/CreateQst HTTP/1.1\r\nHost: stat\r\nContent-Type: application/json\r\n"
          b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
    write("stat_service", "roll_call",
          b"GET /statistic/statistic/GetLiveRollCall?liveId=1001 HTTP/1.1\r\nHost: stat\r\n\r\n"
          b"GET /statistic/statistic/GetLiveRollCall?liveId=7 HTTP/1.1\r\nHost: stat\r\nConnection: close\r\n\r\n")
    write("stat_service", "bad_json",
          b"POST /statistic/qst/CreateQst HTTP/1.1\r\nHost: stat\r\nContent-Length: 9\r\n\r\n{\"live_id\"")


ACCEPTED, ATTEMPT_FAILED, INVALID_PASSWORD, BANNED = 16, 17, 24, 23
ROLE_REPLY, RESET_REPLY, ROOM_INFO_A, ROOM_INFO_B, ADMIN_LOGIN_REPLY, ROOM_LIST, CLOSE_ROOM_REPLY = (
    129, 130, 149, 150, 151, 152, 153)
NOTICE, KICKED, ROOM_CLOSED, NOTICE_58, NOTICE_59, FLAGGED_179, ENTER_REPLY, FLAGGED_188 = (
    53, 54, 56, 58, 59, 179, 183, 188)


def arrive(body):
    return packet(0, body)


def chat_client():
    into_room = arrive(bytes([ACCEPTED])) + arrive(app(ROLE_REPLY, u8(0))) + arrive(app(ENTER_REPLY, u8(0)))
    said = arrive(app(TEXT, s("大家好") + s("小红") + u32(7) + u32(2) + u8(0)))
    write("chat_client", "enter_and_hear", into_room + said + arrive(app(EXT_TEXT, s("<zt_chat_ext>{}") + s("老师") +
                                                                        u32(8) + u32(5) + u8(1))))
    write("chat_client", "mutes",
          into_room + arrive(app(MUTE, u8(1) + u32(0))) + packet(0x40, "我想说话".encode()) +
          arrive(app(MUTE, u8(2) + u32(0))) + arrive(app(MUTE, u8(1) + u32(100) + s("小明"))) +
          arrive(app(MUTE, u8(0) + u32(9) + s("李雷"))))
    write("chat_client", "notices",
          into_room + arrive(app(NOTICE, s("公告"))) + arrive(app(NOTICE_58, s("五十八"))) +
          arrive(app(NOTICE_59, s("五十九"))) + arrive(app(FLAGGED_179, u8(9) + s("一七九"))) +
          arrive(app(FLAGGED_188, u8(0) + s("一八八"))))
    write("chat_client", "permissions",
          into_room + arrive(app(PERMISSION, u8(1) + u32(1))) + arrive(app(PERMISSION, u8(255) + u32(0))) +
          packet(0x40, b'<zt_chat_ext>{"Type":"image","Name":"a.png"}'))
    write("chat_client", "kicked", into_room + arrive(app(KICKED, s("你被请出了房间"))) + arrive(bytes([ACCEPTED])))
    write("chat_client", "room_closed", into_room + arrive(app(ROOM_CLOSED)) + packet(0x40, b"hello") +
          arrive(bytes([LOST])))
    write("chat_client", "lost_and_retried",
          into_room + arrive(bytes([LOST])) + arrive(bytes([ATTEMPT_FAILED])) + tick(11) +
          arrive(bytes([ACCEPTED])) + arrive(app(ROLE_REPLY, u8(0))) + arrive(app(ENTER_REPLY, u8(1))))
    write("chat_client", "timeouts", arrive(bytes([ACCEPTED])) + tick(11) + tick(11) + tick(11) + tick(11))
    write("chat_client", "anchor_reset",
          packet(1, bytes([ACCEPTED])) + arrive(app(ROLE_REPLY, u8(0))) + arrive(app(ENTER_REPLY, u8(0))) +
          arrive(app(RESET_REPLY, u8(0) + schedule(close=START + 9000))) + arrive(app(RESET_REPLY, u8(1))))
    write("chat_client", "refused", arrive(bytes([INVALID_PASSWORD])) + arrive(bytes([BANNED])))


def centre_client():
    hello = arrive(bytes([ACCEPTED])) + arrive(app(ROLE_REPLY, u8(0)))
    record = s("聊天室1001") + s("room-password") + u32(1001) + bytes([1, 0, 0, 127]) + struct.pack(">H", 7001) + \
        u32(42) + schedule() + u32(500)
    write("centre_client", "lookup", hello + arrive(app(ROOM_INFO_A, u8(0) + record)))
    write("centre_client", "lookup_b_refused", hello + arrive(app(ROOM_INFO_B, u8(1))) + tick(11))
    write("centre_client", "reset_reply", hello + arrive(app(RESET_REPLY, u8(0) + schedule(close=START + 9000))) +
          arrive(app(RESET_REPLY, u8(1))))
    room_list = u32(2) + (record + u32(3) + u32(10) + u32(20) + u32(300) + s("2026-12-24") + u32(1)) * 2
    write("centre_client", "admin", hello + arrive(app(ADMIN_LOGIN_REPLY, u8(0))) + arrive(app(ROOM_LIST, room_list)) +
          arrive(app(CLOSE_ROOM_REPLY, u8(0) + u8(0))) + arrive(app(CLOSE_ROOM_REPLY, u8(0) + u8(1))))
    write("centre_client", "lost", hello + packet(0x40, b"") + arrive(bytes([LOST])) + arrive(bytes([ACCEPTED])) +
          arrive(bytes([INVALID_PASSWORD])))


# The key and the time of access_ticket_fuzz.cpp.
TICKET_KEY = "fuzz-access-key-0123456789abcdef-0123456789"


def access_ticket():
    import jwt  # PyJWT

    def claims(**changes):
        c = {"sub": "100", "room": 1001, "role": 0, "aud": "dodori", "iat": START, "exp": START + 3600}
        c.update(changes)
        return {k: v for k, v in c.items() if v is not None}

    def ticket(c, alg="HS256", key=TICKET_KEY):
        return jwt.encode(c, key, algorithm=alg)

    def tw(name, text):
        write("access_ticket", name, text.encode() if isinstance(text, str) else text)

    tw("viewer", ticket(claims(name="小明")))
    tw("anchor_aud_list", ticket(claims(sub="1", role=1, aud=["school", "dodori"], nbf=START - 10, name="王老师")))
    tw("member_no_iat", ticket(claims(sub="4294967295", room=2147483647, role=255, iat=None)))
    tw("room_past_ids", ticket(claims(room=2147483648)))
    tw("alg_none", jwt.encode(claims(), None, algorithm="none"))
    tw("hs512", ticket(claims(), "HS512"))
    good = ticket(claims())
    rs256 = jwt.utils.base64url_encode(b'{"alg":"RS256","typ":"JWT"}').decode()
    tw("rs256_header", rs256 + good[good.index("."):])
    tw("other_key", ticket(claims(), key="another-access-key-of-the-same-length-01234"))
    tw("expired", ticket(claims(iat=START - 7200, exp=START - 31)))
    tw("not_yet_valid", ticket(claims(nbf=START + 3600)))
    tw("wrong_audience", ticket(claims(aud="another-service")))
    tw("sub_leading_zero", ticket(claims(sub="0100")))
    tw("oversized", ticket(claims(name="长" * 1000)))
    tw("garbage_text", "not a ticket")
    tw("garbage_dots", "a.b.c")
    tw("garbage_no_signature", good[:good.rindex(".") + 1])
    tw("garbage_bytes", bytes(range(256)))
    tw("empty", b"")

    # Claims signed here by the target: what a ticket may say once its signature holds.
    header = '{"alg":"HS256","typ":"JWT"}'

    def body(**changes):
        return json.dumps(claims(**changes), ensure_ascii=False, separators=(",", ":"))

    for name, h, c in [
        ("signed_sound", header, body(name="李雷", aud=["dodori"])),
        ("signed_duplicate_sub", header, '{"sub":"5","room":7,"role":0,"aud":"dodori","exp":%d,"sub":"6"}' % (START + 60)),
        ("signed_room_too_big", header, body(room=4294967296)),
        ("signed_role_too_big", header, body(role=256)),
        ("signed_sub_number", header, body(sub=100)),
        ("signed_exp_string", header, body(exp=str(START + 60))),
        ("signed_negative_zero", header, body().replace('"role":0', '"role":-0')),
        ("signed_alg_none", '{"alg":"none"}', body()),
        ("signed_alg_twice", '{"alg":"none","alg":"HS256"}', body()),
        ("signed_typ_other", '{"alg":"HS256","typ":"JOSE"}', body()),
        ("signed_not_json", header, '{"sub":"100",'),
    ]:
        tw(name, "j" + h + "\n" + c)
    tw("raw_segments", "r" + good[:good.rindex(".")])
    tw("raw_stray_characters", "r" + good[:10] + "!" + good[10:good.rindex(".")])

    def mint(user, room, role, minutes, name=b""):
        return b"m" + struct.pack(">IIBH", user, room, role, minutes) + name

    tw("mint_viewer", mint(100, 1001, 0, 180, "小明".encode()))
    tw("mint_anchor_long_name", mint(1, 2147483647, 1, 65535, ("王老师" * 10).encode()))
    tw("mint_room_past_ids", mint(4294967295, 4294967295, 255, 0))
    tw("mint_no_user", mint(0, 1001, 0, 1))
    tw("mint_bad_utf8", mint(7, 7, 9, 2, b"\xff\xfe\xc0\x80"))


if __name__ == "__main__":
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)
    for make in (chatroom_server, centre_server, ext_payload, settings, server_config, voice_file, file_store,
                 stat_replies, stat_service, chat_client, centre_client, access_ticket):
        make()

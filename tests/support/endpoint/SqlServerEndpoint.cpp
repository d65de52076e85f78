#include "support/endpoint/SqlServerEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace endpoint {

namespace {

constexpr std::size_t kMaxMessage = 64u << 20;  // a batch larger than this is refused
constexpr std::uint32_t kTds72 = 0x72090002;
constexpr std::uint8_t kEncryptNotSupported = 2;
constexpr std::uint8_t kEnvDatabase = 1, kEnvLanguage = 2, kEnvPacketSize = 4;
constexpr std::int32_t kLoginFailed = 18456;
constexpr std::int32_t kCannotOpenDatabase = 4060;

struct Message {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> payload;
};

bool readExactly(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One whole message (all its packets); false when the peer has gone.
bool readMessage(int fd, Message& message) {
  message.payload.clear();
  for (;;) {
    std::uint8_t header[packet::kHeaderSize];
    if (!readExactly(fd, header, sizeof header)) return false;
    const std::size_t length = static_cast<std::size_t>((header[2] << 8) | header[3]);
    if (length < packet::kHeaderSize) throw ProtocolError("packet shorter than its header");
    if (message.payload.empty()) message.type = header[0];
    if (header[0] != message.type) throw ProtocolError("packet of another type inside a message");
    const std::size_t at = message.payload.size();
    if (at + length > kMaxMessage) throw ProtocolError("message too long");
    message.payload.resize(at + length - packet::kHeaderSize);
    if (!readExactly(fd, message.payload.data() + at, length - packet::kHeaderSize)) return false;
    if (header[1] & packet::kEndOfMessage) return true;
  }
}

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<std::uint8_t> preLoginReply() {
  // Options: version, encryption, instance, thread id, MARS; then their data.
  const std::uint8_t tokens[] = {0, 1, 2, 3, 4};
  const std::uint16_t lengths[] = {6, 1, 1, 0, 1};
  ByteWriter out;
  std::uint16_t offset = sizeof tokens * 5 + 1;
  for (std::size_t i = 0; i < sizeof tokens; ++i) {
    out.u8(tokens[i]);
    out.u16be(offset);
    out.u16be(lengths[i]);
    offset = static_cast<std::uint16_t>(offset + lengths[i]);
  }
  out.u8(0xFF);
  const std::uint8_t version[6] = {16, 0, 0x03, 0xE8, 0, 0};
  out.bytes(version, sizeof version);
  out.u8(kEncryptNotSupported);
  out.u8(0);  // the default instance
  out.u8(0);  // no MARS
  return out.take();
}

struct LoginRecord {
  SqlServerEndpoint::Login login;
  std::uint32_t packetSize = 4096;
  bool featureExtension = false;
};

LoginRecord parseLogin(const std::vector<std::uint8_t>& payload) {
  ByteReader in(payload);
  LoginRecord record;
  const std::uint32_t length = in.u32();
  if (length > payload.size() || length < 94) throw ProtocolError("LOGIN7 of a wrong length");
  record.login.tdsVersion = in.u32();
  record.packetSize = in.u32();
  in.skip(4 + 4 + 4);  // client program version, process id, connection id
  in.skip(3);          // option flags 1 and 2, type flags
  record.featureExtension = (in.u8() & 0x10) != 0;
  in.skip(4 + 4);  // time zone, LCID
  const auto text = [&](std::size_t field, bool password = false) {
    ByteReader at(payload);
    at.seek(36 + field * 4);
    const std::size_t offset = at.u16(), characters = at.u16();
    if (!password) return in.utf16At(offset, characters);
    // The password goes obfuscated: nibbles swapped, then XOR 0xA5.
    std::vector<std::uint8_t> plain(in.at(offset, characters * 2), in.at(offset, characters * 2) + characters * 2);
    for (auto& b : plain) {
      b ^= 0xA5;
      b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
    }
    return ByteReader(plain).utf16(characters);
  };
  record.login.host = text(0);
  record.login.user = text(1);
  record.login.password = text(2, true);
  record.login.application = text(3);
  record.login.database = text(8);
  return record;
}

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

struct SqlServerEndpoint::Client {
  explicit Client(int socket) : fd(socket) {}
  ~Client() {
    if (thread.joinable()) thread.join();
    ::close(fd);
  }
  int fd;
  std::thread thread;
  std::atomic<bool> done{false};
};

SqlServerEndpoint::SqlServerEndpoint(Options options) : options_(std::move(options)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options_.port);
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const std::string why = std::strerror(errno);
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + why);
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

SqlServerEndpoint::~SqlServerEndpoint() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::unique_ptr<Client>> clients;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : clients_) ::shutdown(c->fd, SHUT_RDWR);
    clients.swap(clients_);
  }
  clients.clear();  // joins
  ::close(listener_);
}

std::shared_ptr<EndpointDatabase> SqlServerEndpoint::addDatabase(const std::string& name,
                                                                  const framework::Scenario& scenario) {
  auto database = std::make_shared<EndpointDatabase>(name, scenario);
  std::lock_guard lock(mutex_);
  databases_[name] = database;
  return database;
}

void SqlServerEndpoint::addDatabaseFamily(const std::string& prefix, const framework::Scenario& scenario) {
  std::lock_guard lock(mutex_);
  families_.emplace_back(prefix, scenario);
}

std::shared_ptr<EndpointDatabase> SqlServerEndpoint::database(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = databases_.find(name);
  return it == databases_.end() ? nullptr : it->second;
}

std::shared_ptr<EndpointDatabase> SqlServerEndpoint::databaseForLogin(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (name.empty()) return databases_.empty() ? nullptr : databases_.begin()->second;
  if (const auto it = databases_.find(name); it != databases_.end()) return it->second;
  for (const auto& [prefix, scenario] : families_)
    if (automation::istartsWith(name, prefix))
      return databases_[name] = std::make_shared<EndpointDatabase>(name, scenario);
  return nullptr;
}

std::vector<SqlServerEndpoint::Login> SqlServerEndpoint::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

void SqlServerEndpoint::acceptLoop() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard lock(mutex_);
    // Threads of closed connections are joined here, so a long test keeps few.
    std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->done.load(); });
    auto client = std::make_unique<Client>(fd);
    Client* self = client.get();
    ++open_;
    client->thread = std::thread([this, self] {
      serve(self->fd);
      --open_;
      self->done = true;
    });
    clients_.push_back(std::move(client));
  }
}

void SqlServerEndpoint::encode(const BatchReply& answer, TokenWriter& tokens) const {
  try {
    TokenWriter out;
    for (std::size_t i = 0; i < answer.statements.size(); ++i) {
      const StatementReply& st = answer.statements[i];
      for (const auto& m : st.messages) out.message(m, options_.serverName);
      if (st.result) {
        out.columns(st.result->columns);
        for (const auto& row : st.result->rows) out.row(st.result->columns, row);
      }
      std::uint16_t status = i + 1 < answer.statements.size() ? done::kMore : done::kFinal;
      if (st.rowCount) status |= done::kCount;
      if (st.failed) status |= done::kError;
      out.done(status, st.result ? 0xC1 : 0, st.rowCount.value_or(0));
    }
    if (answer.statements.empty()) out.done(done::kFinal, 0, 0);
    tokens = std::move(out);
  } catch (const ProtocolError& e) {
    // An answer the scenario gives that no column can carry: the batch fails visibly.
    ServerMessage cannot;
    cannot.number = 50000;
    cannot.severity = 16;
    cannot.text = std::string("The endpoint cannot send this answer: ") + e.what();
    tokens.message(cannot, options_.serverName);
    tokens.done(done::kError, 0, 0);
  }
}

void SqlServerEndpoint::serve(int fd) {
  ConnectionState connection;
  connection.id = nextConnection_++;
  connection.serverName = options_.serverName;
  std::shared_ptr<EndpointDatabase> database;
  std::size_t packetSize = 4096;
  const auto reply = [&](TokenWriter& tokens) {
    return sendAll(fd, packets(packet::kTabularResult, tokens.take(), packetSize));
  };
  try {
    Message message;
    if (!readMessage(fd, message)) return;
    if (options_.silentLogin) {
      while (readMessage(fd, message)) {
      }
      return;
    }
    if (message.type == packet::kPreLogin) {
      if (!sendAll(fd, packets(packet::kTabularResult, preLoginReply(), packetSize))) return;
      if (!readMessage(fd, message)) return;
    }
    if (message.type != packet::kLogin7) throw ProtocolError("no login");
    LoginRecord record = parseLogin(message.payload);
    const std::uint32_t version = std::min(record.login.tdsVersion, kTds74);
    if (version < kTds72) throw ProtocolError("TDS versions before 7.2 are not spoken here");
    packetSize = std::clamp<std::size_t>(record.packetSize == 0 ? 4096 : record.packetSize, 512, 32767);

    TokenWriter tokens;
    const auto loginFailed = [&] {
      ServerMessage failed;
      failed.number = kLoginFailed;
      failed.severity = 14;
      failed.text = "Login failed for user " + inQuotes(record.login.user) + ".";
      tokens.message(failed, options_.serverName);
      tokens.done(done::kError, 0, 0);
      reply(tokens);
    };
    const bool known = record.login.user == options_.user && record.login.password == options_.password;
    if (known) database = databaseForLogin(record.login.database);
    record.login.accepted = known && database;
    {
      std::lock_guard lock(mutex_);
      logins_.push_back(record.login);
    }
    if (!known) return loginFailed();
    if (!database) {
      ServerMessage cannot;
      cannot.number = kCannotOpenDatabase;
      cannot.severity = 11;
      cannot.text = "Cannot open database \"" + record.login.database + "\" requested by the login. The login failed.";
      tokens.message(cannot, options_.serverName);
      return loginFailed();
    }
    connection.host = record.login.host;
    connection.program = record.login.application;
    connection.login = record.login.user;
    connection.since = serverTime();
    tokens.envChange(kEnvDatabase, database->name(), "master");
    tokens.sqlCollation();
    ServerMessage context;
    context.number = 5701;
    context.state = 2;
    context.text = "Changed database context to " + inQuotes(database->name()) + ".";
    tokens.message(context, options_.serverName);
    tokens.envChange(kEnvLanguage, "us_english", "");
    context.number = 5703;
    context.state = 1;
    context.text = "Changed language setting to us_english.";
    tokens.message(context, options_.serverName);
    tokens.loginAck(version);
    if (record.featureExtension) tokens.featureExtAck();
    tokens.envChange(kEnvPacketSize, std::to_string(packetSize), std::to_string(packetSize));
    tokens.done(done::kFinal, 0, 0);
    if (!reply(tokens)) return;

    bool deaf = false;  // a hanging server answers nothing more, not even a cancel
    bool open = true;
    while (open && readMessage(fd, message)) {
      if (deaf) continue;
      switch (message.type) {
        case packet::kSqlBatch: {
          ByteReader in(message.payload);
          const std::uint32_t headers = in.u32();  // ALL_HEADERS, counted with its own length
          if (headers < 4) throw ProtocolError("ALL_HEADERS shorter than itself");
          in.seek(headers);
          if (in.remaining() % 2 != 0) throw ProtocolError("odd length of a UTF-16 batch");
          const std::string sql = in.utf16(in.remaining() / 2);
          const BatchReply answer = database->answer(sql, connection);
          const auto kind = answer.injection ? answer.injection->kind : Injection::Kind::Message;
          if (kind == Injection::Kind::Drop) {
            ::shutdown(fd, SHUT_RDWR);
            open = false;
          } else if (kind == Injection::Kind::Hang) {
            deaf = true;
          } else if (kind == Injection::Kind::Malformed) {
            tokens.garbage();
            open = reply(tokens);
          } else if (kind != Injection::Kind::Stall) {  // a stalled batch waits for its cancel
            encode(answer, tokens);
            open = reply(tokens);
          }
          break;
        }
        case packet::kAttention:
          tokens.done(done::kAttention, 0, 0);
          open = reply(tokens);
          break;
        case packet::kRpc:
        case packet::kTransactionManager: {
          ServerMessage refused;
          refused.number = 50000;
          refused.severity = 16;
          refused.text = "The endpoint answers SQL batches only (request type " +
                         std::to_string(message.type) + ").";
          tokens.message(refused, options_.serverName);
          tokens.done(done::kError, 0, 0);
          open = reply(tokens);
          break;
        }
        default: throw ProtocolError("unexpected request type " + std::to_string(message.type));
      }
    }
  } catch (const ProtocolError&) {
    // A client that breaks the protocol loses its connection, as with a real server.
    ::shutdown(fd, SHUT_RDWR);
  }
  if (database) database->disconnect(connection);
}

}  // namespace endpoint

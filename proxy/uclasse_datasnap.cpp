/*
 * Calls remote server methods through prepared commands on one connection and converts their
 * arguments and results. Each public method names a command slot and a command text and forwards
 * its arguments to Call. Call takes the slot's command from PreparedCommand, which creates and
 * prepares it only on first use and keeps it in FCommands. It then writes each argument with the
 * matching SetArgument at ordinals 0 to n-1, executes, copies in-out arguments back, and reads the
 * result at ordinal n. The connection is checked once in the constructor, and the commands live
 * until the destructor resets them.
 */
#include "proxy/uclasse_datasnap.h"

#include <type_traits>

#include "proxy/dataset_reader.h"
#include "runtime/errors.h"

namespace wardenix {
namespace {

// How each argument type is written, by the accessor the catalogue gives it;
// a type without one of its own does not compile rather than convert.
// A variant is copied first and the setter receives the copy.
template <typename Argument>
void SetArgument(TDBXValue& value, const Argument& argument) = delete;
// Texts are taken by const reference, so a UString argument matches this overload exactly rather
// than converting to another type.
void SetArgument(TDBXValue& value, const UString& text) { value.SetWideString(text); }
void SetArgument(TDBXValue& value, std::int32_t number) { value.SetInt32(number); }
// TDateTime and Currency each get their own typed setter, so a date or an amount is never sent as
// a plain number.
void SetArgument(TDBXValue& value, TDateTime when) { value.SetAsDateTime(when); }
void SetArgument(TDBXValue& value, Currency amount) { value.SetAsCurrency(amount); }
void SetArgument(TDBXValue& value, const Variant& data) {
  const Variant copy = data;
  value.SetAsVariant(copy);
}

// A text argument that the server may change: it is sent as it stands, and
// the server's value is written back into the caller's variable.
struct InOut {
  // A reference, not a copy. An InOut must not outlive the caller's variable, and Call holds one
  // only for the length of a single remote call.
  UString& text;
};
// Only the value before execution is sent here. The write-back into `text` happens later, in
// ReadBack, after ExecuteUpdate.
void SetArgument(TDBXValue& value, const InOut& argument) { value.SetWideString(argument.text); }

// A dataset argument travels as a table reader over it, which the value
// owns; the reader frees the dataset with itself when `instance_owner`.
struct ReaderOver {
  // Not freed by this struct. Whether it is freed depends on `instance_owner` and the reader.
  TClientDataSet* dataset;
  // Passed unchanged to the reader's constructor.
  bool instance_owner;
};
void SetArgument(TDBXValue& value, const ReaderOver& argument) {
  // The unique_ptr keeps the reader until SetDBXReader has returned. If that call throws, the
  // reader is still destroyed here.
  auto reader = std::make_unique<TDBXDataSetReader>(argument.dataset, argument.instance_owner);
  // Passing `true` hands ownership to the value, which is why release follows instead of letting
  // the unique_ptr free the reader.
  value.SetDBXReader(reader.get(), true);
  (void)reader.release();  // the value owns it now
}

// How each result type is read; the tag picks the accessor.
template <typename Result>
using As = std::type_identity<Result>;
// These overloads would differ only in return type, which C++ cannot overload on, so the empty
// As<Result> tag picks one. A Result type without an overload here fails to compile in Call.
UString GetResult(TDBXValue& value, As<UString>) { return value.TakeWideString(); }
std::int32_t GetResult(TDBXValue& value, As<std::int32_t>) { return value.GetInt32(); }
bool GetResult(TDBXValue& value, As<bool>) { return value.GetBoolean(); }
double GetResult(TDBXValue& value, As<double>) { return value.GetDouble(); }
TDateTime GetResult(TDBXValue& value, As<TDateTime>) { return value.GetAsDateTime(); }
Variant GetResult(TDBXValue& value, As<Variant>) { return value.GetAsVariant(); }

// The value at `ordinal`, from the command's parameter list taken afresh.
TDBXValue& Parameter(TDBXCommand& command, std::int32_t ordinal) {
  // The list is asked for again on every access rather than kept between calls.
  return command.GetParameters().GetParameter(ordinal).Value();
}

// After the execution only in-out arguments are read back.
template <typename Argument>
void ReadBack(TDBXCommand&, std::int32_t, const Argument&) {}
// Reads the same ordinal the argument was written to. For _AtualizaContribuinte, vDados goes to 0
// and CodCNT to 1, so ordinal 1 is copied back into CodCNT.
void ReadBack(TDBXCommand& command, std::int32_t ordinal, const InOut& argument) {
  argument.text = Parameter(command, ordinal).GetWideString();
}

// The command in `slot`, created, typed, given its text and prepared when
// the slot is empty. A command whose preparation failed is dropped, so that
// the next call prepares afresh.
TDBXCommand& PreparedCommand(TDBXConnection& connection, std::unique_ptr<TDBXCommand>& slot,
                             UStringView text) {
  // A slot is prepared only once. Later calls reuse its command and ignore `text`, so each slot
  // must always be called with the same command text.
  if (slot) return *slot;
  // The slot is filled before preparation, so the catch below can empty it again.
  slot = connection.CreateCommand();
  try {
    // The type and the text are set before Prepare, which works on both.
    slot->SetCommandType(kServerMethodCommandType);
    slot->SetText(text);
    slot->Prepare();
  } catch (...) {
    // Leaving the failed command in the slot would make every later call skip preparation and
    // reuse it.
    slot.reset();
    throw;
  }
  return *slot;
}

}  // namespace

// Delegates with AInstanceOwner true, so datasets sent by sqlAuxAfterClose and sqlAuxBeforeOpen
// are owned by their readers.
TdtmPrincipalClient::TdtmPrincipalClient(TDBXConnection* ADBXConnection)
    : TdtmPrincipalClient(ADBXConnection, true) {}

TdtmPrincipalClient::TdtmPrincipalClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : FDBXConnection(ADBXConnection), FInstanceOwner(AInstanceOwner) {
  // Every Call dereferences FDBXConnection without a further check, so a null connection is
  // rejected here.
  if (!FDBXConnection) {
    throw EInvalidOperation(u"Connection cannot be nil.  Make sure the connection has been opened.");
  }
}

// In slot order, each command closing itself on the server.
TdtmPrincipalClient::~TdtmPrincipalClient() {
  // Explicit resets give ascending slot order. Leaving it to the array's own destruction would
  // destroy the commands in reverse order.
  for (std::unique_ptr<TDBXCommand>& command : FCommands) command.reset();
}

// Result may be void. Arguments may mix plain values with InOut and ReaderOver wrappers, each
// handled by its own SetArgument and ReadBack overload.
template <typename Result, typename... Arguments>
Result TdtmPrincipalClient::Call(CommandSlot slot, UStringView text,
                                 const Arguments&... arguments) {
  // Any exception from creation or preparation propagates to the caller, and no argument has been
  // written yet.
  TDBXCommand& command = PreparedCommand(*FDBXConnection, FCommands[slot], text);
  // With no arguments both folds are empty and `ordinal` goes unread, hence the attribute.
  [[maybe_unused]] std::int32_t ordinal = 0;
  (SetArgument(Parameter(command, ordinal++), arguments), ...);
  // Arguments, the in-out write-back and the result all share this command's one parameter list.
  command.ExecuteUpdate();
  // Reset so that ReadBack sees the same ordinals that SetArgument used.
  ordinal = 0;
  (ReadBack(command, ordinal++, arguments), ...);
  // The result sits just after the last argument. _GeraCertidao has two arguments, so its text is
  // read at ordinal 2, while _GetHorario has none and reads ordinal 0.
  if constexpr (!std::is_void_v<Result>) {
    return GetResult(Parameter(command, static_cast<std::int32_t>(sizeof...(Arguments))),
                     As<Result>{});
  }
}

// The remote methods, in catalogue order: slot, command text, arguments.

std::int32_t TdtmPrincipalClient::_VerificaTipodaCertidao(UString empresa, UString cadastro,
                                                          UString modulo, UString datareferencia) {
  return Call<std::int32_t>(F_VerificaTipodaCertidaoCommand,
                            u"TdtmPrincipal._VerificaTipodaCertidao", empresa, cadastro, modulo,
                            datareferencia);
}

// DadosCadastro is taken by reference and copied only inside SetArgument before it is sent.
UString TdtmPrincipalClient::_GeraCertidao(const Variant& DadosCadastro, UString Usuario) {
  return Call<UString>(F_GeraCertidaoCommand, u"TdtmPrincipal._GeraCertidao", DadosCadastro,
                       Usuario);
}

UString TdtmPrincipalClient::_GeraRelCertidaoPDF(UString Empresa, UString Exercicio,
                                                 UString CodCertidao, UString CaminhoPDF,
                                                 UString NomePDF, std::int32_t TipoGuia,
                                                 std::int32_t TipoCertidao) {
  // Seven arguments at ordinals 0 to 6: five texts, then TipoGuia and TipoCertidao as Int32. The
  // text result comes from ordinal 7.
  return Call<UString>(F_GeraRelCertidaoPDFCommand, u"TdtmPrincipal._GeraRelCertidaoPDF", Empresa,
                       Exercicio, CodCertidao, CaminhoPDF, NomePDF, TipoGuia, TipoCertidao);
}

Variant TdtmPrincipalClient::_RecuperaCNT_CNPJ(UString Empresa, UString CNPJ) {
  return Call<Variant>(F_RecuperaCNT_CNPJCommand, u"TdtmPrincipal._RecuperaCNT_CNPJ", Empresa,
                       CNPJ);
}

bool TdtmPrincipalClient::_LocalizaCNT_CNPJ(UString Empresa, UString CNPJ) {
  return Call<bool>(F_LocalizaCNT_CNPJCommand, u"TdtmPrincipal._LocalizaCNT_CNPJ", Empresa, CNPJ);
}

// The only in-out call here. CodCNT is sent at ordinal 1 and overwritten with the server's value
// before the count is returned.
std::int32_t TdtmPrincipalClient::_AtualizaContribuinte(const Variant& vDados, UString& CodCNT) {
  return Call<std::int32_t>(F_AtualizaContribuinteCommand, u"TdtmPrincipal._AtualizaContribuinte",
                            vDados, InOut{CodCNT});
}

std::int32_t TdtmPrincipalClient::_AtualizaLogradouro(const Variant& vDados) {
  return Call<std::int32_t>(F_AtualizaLogradouroCommand, u"TdtmPrincipal._AtualizaLogradouro",
                            vDados);
}

std::int32_t TdtmPrincipalClient::_AtualizaBairro(const Variant& vDados) {
  return Call<std::int32_t>(F_AtualizaBairroCommand, u"TdtmPrincipal._AtualizaBairro", vDados);
}

std::int32_t TdtmPrincipalClient::_AtualizaCidade(const Variant& vDados) {
  return Call<std::int32_t>(F_AtualizaCidadeCommand, u"TdtmPrincipal._AtualizaCidade", vDados);
}

void TdtmPrincipalClient::sqlAuxAfterClose(TClientDataSet* DataSet) {
  // The client's FInstanceOwner decides whether the reader frees DataSet, so with the one-argument
  // constructor the caller must not free it too.
  Call<void>(FsqlAuxAfterCloseCommand, u"TdtmPrincipal.sqlAuxAfterClose",
             ReaderOver{DataSet, FInstanceOwner});
}

void TdtmPrincipalClient::sqlAuxBeforeOpen(TClientDataSet* DataSet) {
  Call<void>(FsqlAuxBeforeOpenCommand, u"TdtmPrincipal.sqlAuxBeforeOpen",
             ReaderOver{DataSet, FInstanceOwner});
}

UString TdtmPrincipalClient::_Get_IPCliente() {
  // No arguments, so the result is read from ordinal 0.
  return Call<UString>(F_Get_IPClienteCommand, u"TdtmPrincipal._Get_IPCliente");
}

void TdtmPrincipalClient::_Set_IPCliente(UString Value) {
  // Result is void, so nothing is read after execution.
  Call<void>(F_Set_IPClienteCommand, u"TdtmPrincipal._Set_IPCliente", Value);
}

void TdtmPrincipalClient::_Set_UltAtvSM(TDateTime Value) {
  Call<void>(F_Set_UltAtvSMCommand, u"TdtmPrincipal._Set_UltAtvSM", Value);
}

void TdtmPrincipalClient::LiberaCurConnection() {
  Call<void>(FLiberaCurConnectionCommand, u"TdtmPrincipal.LiberaCurConnection");
}

void TdtmPrincipalClient::_ReconectarSGBD() {
  Call<void>(F_ReconectarSGBDCommand, u"TdtmPrincipal._ReconectarSGBD");
}

void TdtmPrincipalClient::_DesativaUsuario(UString vIP) {
  Call<void>(F_DesativaUsuarioCommand, u"TdtmPrincipal._DesativaUsuario", vIP);
}

void TdtmPrincipalClient::_RmvUsuario(UString vIP) {
  Call<void>(F_RmvUsuarioCommand, u"TdtmPrincipal._RmvUsuario", vIP);
}

void TdtmPrincipalClient::_EdtUsuario(UString vIP, UString vAtiv) {
  Call<void>(F_EdtUsuarioCommand, u"TdtmPrincipal._EdtUsuario", vIP, vAtiv);
}

void TdtmPrincipalClient::_CarregaVariaveis() {
  Call<void>(F_CarregaVariaveisCommand, u"TdtmPrincipal._CarregaVariaveis");
}

bool TdtmPrincipalClient::_AddUsuario(UString vUser, UString vIP) {
  // The boolean result comes from ordinal 2, after vUser and vIP.
  return Call<bool>(F_AddUsuarioCommand, u"TdtmPrincipal._AddUsuario", vUser, vIP);
}

bool TdtmPrincipalClient::_EhFeriado(UString Empresa, UString dta) {
  return Call<bool>(F_EhFeriadoCommand, u"TdtmPrincipal._EhFeriado", Empresa, dta);
}

TDateTime TdtmPrincipalClient::_GetHorario() {
  return Call<TDateTime>(F_GetHorarioCommand, u"TdtmPrincipal._GetHorario");
}

Variant TdtmPrincipalClient::_Consultas(UString vSQL) {
  return Call<Variant>(F_ConsultasCommand, u"TdtmPrincipal._Consultas", vSQL);
}

std::int32_t TdtmPrincipalClient::_ExecDiretoLOG(UString vSQL) {
  return Call<std::int32_t>(F_ExecDiretoLOGCommand, u"TdtmPrincipal._ExecDiretoLOG", vSQL);
}

std::int32_t TdtmPrincipalClient::_ExecDireto(UString vSQL) {
  return Call<std::int32_t>(F_ExecDiretoCommand, u"TdtmPrincipal._ExecDireto", vSQL);
}

Variant TdtmPrincipalClient::_Salvar(const Variant& CDS, const Variant& DATAS) {
  return Call<Variant>(F_SalvarCommand, u"TdtmPrincipal._Salvar", CDS, DATAS);
}

UString TdtmPrincipalClient::_ProximoDiaUtil(UString Empresa, UString dta) {
  return Call<UString>(F_ProximoDiaUtilCommand, u"TdtmPrincipal._ProximoDiaUtil", Empresa, dta);
}

Variant TdtmPrincipalClient::_CarregaEmpresa(UString Empresa) {
  return Call<Variant>(F_CarregaEmpresaCommand, u"TdtmPrincipal._CarregaEmpresa", Empresa);
}

Variant TdtmPrincipalClient::_CarregaConvenios(UString Empresa) {
  return Call<Variant>(F_CarregaConveniosCommand, u"TdtmPrincipal._CarregaConvenios", Empresa);
}

double TdtmPrincipalClient::_TaxaExpedienteDiversas(UString Empresa, UString Setor,
                                                    UString Exercicio) {
  // The result is read through GetDouble, not through the Currency accessor used for amounts sent.
  return Call<double>(F_TaxaExpedienteDiversasCommand, u"TdtmPrincipal._TaxaExpedienteDiversas",
                      Empresa, Setor, Exercicio);
}

std::int32_t TdtmPrincipalClient::_RecuperaRelReceita(UString Empresa, UString Tipo) {
  return Call<std::int32_t>(F_RecuperaRelReceitaCommand, u"TdtmPrincipal._RecuperaRelReceita",
                            Empresa, Tipo);
}

std::int32_t TdtmPrincipalClient::_RecuperaRecCertidao(UString Empresa, UString Tipo) {
  return Call<std::int32_t>(F_RecuperaRecCertidaoCommand, u"TdtmPrincipal._RecuperaRecCertidao",
                            Empresa, Tipo);
}

std::int32_t TdtmPrincipalClient::_RecuperaCodTipoCert(UString Empresa, UString Tipo) {
  return Call<std::int32_t>(F_RecuperaCodTipoCertCommand, u"TdtmPrincipal._RecuperaCodTipoCert",
                            Empresa, Tipo);
}

std::int32_t TdtmPrincipalClient::_RecuperaValidadeCert(UString Empresa, UString Tipo) {
  return Call<std::int32_t>(F_RecuperaValidadeCertCommand, u"TdtmPrincipal._RecuperaValidadeCert",
                            Empresa, Tipo);
}

bool TdtmPrincipalClient::_CadastroTemDivida(UString Empresa, UString Modulo, UString Cadastro) {
  return Call<bool>(F_CadastroTemDividaCommand, u"TdtmPrincipal._CadastroTemDivida", Empresa,
                    Modulo, Cadastro);
}

std::int32_t TdtmPrincipalClient::_CadastroTemDividaAG(UString Empresa, UString Modulo,
                                                       UString Cadastro) {
  return Call<std::int32_t>(F_CadastroTemDividaAGCommand, u"TdtmPrincipal._CadastroTemDividaAG",
                            Empresa, Modulo, Cadastro);
}

Variant TdtmPrincipalClient::_RecuperaUnicaDividaAG(UString Empresa, UString Modulo,
                                                    UString Cadastro) {
  return Call<Variant>(F_RecuperaUnicaDividaAGCommand, u"TdtmPrincipal._RecuperaUnicaDividaAG",
                       Empresa, Modulo, Cadastro);
}

std::int32_t TdtmPrincipalClient::_CNPJTemDivida(UString Empresa, UString CNPJ) {
  return Call<std::int32_t>(F_CNPJTemDividaCommand, u"TdtmPrincipal._CNPJTemDivida", Empresa, CNPJ);
}

UString TdtmPrincipalClient::_RecuperaCNPJEmpresa(UString Empresa) {
  return Call<UString>(F_RecuperaCNPJEmpresaCommand, u"TdtmPrincipal._RecuperaCNPJEmpresa",
                       Empresa);
}

std::int32_t TdtmPrincipalClient::_TamanhoMascara(UString Tipo, UString Empresa) {
  return Call<std::int32_t>(F_TamanhoMascaraCommand, u"TdtmPrincipal._TamanhoMascara", Tipo,
                            Empresa);
}

UString TdtmPrincipalClient::_MontaMascara(UString Valor, UString Tipo, UString Empresa) {
  return Call<UString>(F_MontaMascaraCommand, u"TdtmPrincipal._MontaMascara", Valor, Tipo, Empresa);
}

Variant TdtmPrincipalClient::_CarregaLayoutStream(UString Empresa, UString NomeAPL) {
  return Call<Variant>(F_CarregaLayoutStreamCommand, u"TdtmPrincipal._CarregaLayoutStream", Empresa,
                       NomeAPL);
}

Variant TdtmPrincipalClient::_CarregaLayoutStreamWeb(UString Empresa, UString NomeAPL) {
  return Call<Variant>(F_CarregaLayoutStreamWebCommand, u"TdtmPrincipal._CarregaLayoutStreamWeb",
                       Empresa, NomeAPL);
}

UString TdtmPrincipalClient::_NossoNumero(UString empresa, UString banco, UString cedente,
                                          UString codigodivida, UString parcela,
                                          UString nossonumero, UString tipo,
                                          UString datavencimento) {
  return Call<UString>(F_NossoNumeroCommand, u"TdtmPrincipal._NossoNumero", empresa, banco, cedente,
                       codigodivida, parcela, nossonumero, tipo, datavencimento);
}

std::int32_t TdtmPrincipalClient::_SegundoDigito(UString febraagua, UString febraoutros,
                                                 UString tpagua, UString modulo) {
  return Call<std::int32_t>(F_SegundoDigitoCommand, u"TdtmPrincipal._SegundoDigito", febraagua,
                            febraoutros, tpagua, modulo);
}

UString TdtmPrincipalClient::_CodigodebarraArrecadacao(UString SegundoDigito, UString Tipo,
                                                       UString Unica, UString febraban,
                                                       UString FebrabanAgua, UString modulo,
                                                       UString Divida, UString Parcela,
                                                       UString tppar, UString Vencimento,
                                                       UString CNPJ, Currency Valor) {
  // Twelve arguments: eleven texts at ordinals 0 to 10 and Valor as Currency at 11, so the text
  // result is read at ordinal 12.
  return Call<UString>(
      F_CodigodebarraArrecadacaoCommand, u"TdtmPrincipal._CodigodebarraArrecadacao", SegundoDigito,
      Tipo, Unica, febraban, FebrabanAgua, modulo, Divida, Parcela, tppar, Vencimento, CNPJ, Valor);
}

UString TdtmPrincipalClient::_CodigoDeBarra(UString empresa, UString banco, UString vencimento,
                                            UString codigodivida, UString parcela, UString nnumero,
                                            UString tipo, UString cedente, Currency Valor) {
  // Valor is the ninth argument at ordinal 8, so the result comes from ordinal 9.
  return Call<UString>(F_CodigoDeBarraCommand, u"TdtmPrincipal._CodigoDeBarra", empresa, banco,
                       vencimento, codigodivida, parcela, nnumero, tipo, cedente, Valor);
}

Variant TdtmPrincipalClient::_CarregaOFFLINE(UString tabela) {
  // Like every method here, the first call prepares this slot's command and later calls reuse it.
  return Call<Variant>(F_CarregaOFFLINECommand, u"TdtmPrincipal._CarregaOFFLINE", tabela);
}
}  // namespace wardenix

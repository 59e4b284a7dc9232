// The mail services the interface knows by name: how each is reached and signed in to, the
// domains that give it away while the address is typed, and its guide. The hosts are those the
// back end's server discovery answers for the same service ids.

export interface StepLink {
  label: string;
  url: string;
}
export interface Step {
  text: string;
  link?: StepLink;
}
export interface Provider {
  id: string;
  name: string;
  short: string;
  host: string;
  port: number;
  auth: 'password' | 'microsoft';
  domains: string[];
  passwordLabel: string;
  summary: string;
  steps: Step[];
  notes?: string[];
}

const step = (text: string, label?: string, url?: string): Step =>
  label && url ? { text, link: { label, url } } : { text };

// Example values shown in texts and placeholders.
export const EXAMPLE_SERVER = 'mail.seudominio.com.br';
export const EXAMPLE_ICLOUD = 'maria@icloud.com';
export const EXAMPLE_ADDRESS = 'nome@suaempresa.com.br';

const ZOHO_EU_HOST = 'imap.zoho.eu';
const ZOHO_PRO_EU_HOST = 'imappro.zoho.eu';
const ZOHO_PASSWORD = 'Senha de aplicação do Zoho';
const MAILBOX_PASSWORD = 'Senha do e-mail';
const MS_BRAND = 'Outlook.com';

// A password preset on port 993; the rest of its fields given where they differ.
const preset = (
  id: string,
  name: string,
  short: string,
  host: string,
  domains: string[],
  summary: string,
  rest: Partial<Provider> = {},
): Provider => ({
  id,
  name,
  short,
  host,
  port: 993,
  auth: 'password',
  domains,
  passwordLabel: MAILBOX_PASSWORD,
  summary,
  steps: [],
  ...rest,
});

export const PROVIDERS: readonly Provider[] = [
  preset('zoho-eu', 'Zoho Mail (Europa)', 'Zoho', ZOHO_EU_HOST, [], 'Contas que entram em mail.zoho.eu. Precisa de IMAP ativo e de uma senha de aplicação.', {
    passwordLabel: ZOHO_PASSWORD,
    steps: [
      step('Entre no Zoho Mail. Clique na engrenagem (Definições) → Contas de correio → escolha o seu e-mail → secção IMAP → ligue "Acesso IMAP".', 'Abrir Zoho Mail', 'https://mail.zoho.eu'),
      step('Abra a sua conta Zoho → Segurança → Senhas específicas de aplicação → Gerar nova senha. Dê o nome "Molvara" e copie a senha (só aparece uma vez).', 'Abrir conta Zoho', 'https://accounts.zoho.eu/home#security/app_password'),
      step('No Molvara: Contas → Zoho → escreva o e-mail e cole a senha gerada → Testar e cadastrar.'),
    ],
    notes: [
      `Contas de empresa (domínio próprio) podem usar o servidor ${ZOHO_PRO_EU_HOST}: se o login falhar com ${ZOHO_EU_HOST}, escolha "Zoho (domínio próprio)".`,
      'Se a verificação em 2 passos não estiver ligada, a senha normal também pode funcionar; a senha de aplicação é mais segura e pode ser revogada a qualquer momento.',
    ],
  }),
  preset('zoho-pro-eu', 'Zoho Mail (domínio próprio, Europa)', 'Zoho empresa', ZOHO_PRO_EU_HOST, [], 'Igual ao Zoho Europa, com o servidor de organizações.', {
    passwordLabel: ZOHO_PASSWORD,
  }),
  preset('zoho', 'Zoho Mail (global)', 'Zoho .com', 'imap.zoho.com', ['zohomail.com', 'zoho.com'], 'Contas que entram em mail.zoho.com.', {
    passwordLabel: ZOHO_PASSWORD,
  }),
  preset('gmail', 'Gmail / Google Workspace', 'Gmail', 'imap.gmail.com', ['gmail.com', 'googlemail.com'], 'Precisa da verificação em 2 passos e de uma senha de app. O Molvara lê "Todo o correio" para não contar o mesmo e-mail duas vezes.', {
    passwordLabel: 'Senha de app do Google (16 letras)',
    steps: [
      step('Ligue a Verificação em 2 passos na sua Conta Google (Segurança → Como inicia sessão na Google).', 'Abrir Segurança da Google', 'https://myaccount.google.com/security'),
      step('Abra "Senhas de app", escreva o nome "Molvara" e clique em Criar. Copie a senha de 16 letras.', 'Abrir Senhas de app', 'https://myaccount.google.com/apppasswords'),
      step('No Gmail, confirme o IMAP em Definições → Ver todas as definições → Encaminhamento e POP/IMAP (nas contas recentes já vem ativo).', 'Abrir definições do Gmail', 'https://mail.google.com/mail/u/0/#settings/fwdandpop'),
      step('No Molvara: Contas → Gmail → e-mail + a senha de app → Testar e cadastrar.'),
    ],
    notes: [
      'Google Workspace (empresa): se "Senhas de app" não aparecer, o administrador tem de permitir IMAP e senhas de app na consola de administração.',
      'No Gmail as pastas são etiquetas. O Molvara lê "Todo o correio", o Lixo e o Spam. Ao retirar anexos, a nova versão fica com as mesmas etiquetas e o original vai para o Lixo (use "Libertar agora" para o apagar de vez).',
    ],
  }),
  preset('microsoft', `${MS_BRAND} / Hotmail / Microsoft 365`, 'Outlook / 365', 'outlook.office365.com', ['outlook.com', 'hotmail.com', 'live.com', 'msn.com', 'outlook.pt', 'hotmail.com.br', 'outlook.com.br'], 'Entra com a conta Microsoft no navegador. Não é preciso senha de app e o Molvara nunca vê a sua senha.', {
    auth: 'microsoft',
    passwordLabel: '',
    steps: [
      step('No Molvara: Contas → Outlook / Microsoft 365 → escreva o e-mail → Entrar com a Microsoft.'),
      step('Abre-se o navegador. Entre com a conta e aceite a permissão "Ler e gerir o seu e-mail" (acesso IMAP).'),
      step('Volte ao Molvara: a conta aparece cadastrada e a leitura começa. Não fica nenhuma senha guardada, só uma autorização que pode revogar em account.microsoft.com.', 'Gerir autorizações Microsoft', 'https://account.live.com/consent/Manage'),
    ],
    notes: [
      'Microsoft 365 (empresa): na primeira vez, o administrador pode ter de aprovar a aplicação. O IMAP tem de estar ativo na caixa: Centro de administração do Exchange → Destinatários → Caixas de correio → a caixa → Gerir aplicações de e-mail → IMAP.',
      'Antes do primeiro uso, o TI tem de registar a aplicação uma vez (ver "Para o TI" abaixo).',
    ],
  }),
  preset('icloud', 'iCloud Mail', 'iCloud', 'imap.mail.me.com', ['icloud.com', 'me.com', 'mac.com'], 'Precisa de uma senha específica de app (a conta Apple tem de ter autenticação de dois fatores).', {
    passwordLabel: 'Senha específica de app da Apple',
    steps: [
      step('Abra a sua Conta Apple → Iniciar sessão e segurança → Senhas específicas de apps → Gerar. Nome: "Molvara". Copie a senha.', 'Abrir Conta Apple', 'https://account.apple.com/account/manage'),
      step(`No Molvara: Contas → iCloud → o e-mail iCloud completo (ex.: ${EXAMPLE_ICLOUD}) + a senha gerada.`),
    ],
  }),
  preset('yahoo', 'Yahoo Mail', 'Yahoo', 'imap.mail.yahoo.com', ['yahoo.com', 'yahoo.com.br', 'ymail.com'], 'Precisa de uma senha de app.', {
    passwordLabel: 'Senha de app do Yahoo',
    steps: [
      step('Abra Segurança da conta do Yahoo → Gerar senha de app → nome "Molvara" → copie a senha.', 'Abrir segurança do Yahoo', 'https://login.yahoo.com/account/security'),
      step('No Molvara: Contas → Yahoo → e-mail + a senha de app.'),
    ],
  }),
  preset('locaweb', 'Locaweb', 'Locaweb', 'email-ssl.com.br', [], 'Use a senha normal da caixa.'),
  preset(
    'uol',
    'UOL / BOL',
    'UOL',
    'imap.uol.com.br',
    ['uol.com.br'],
    'Use a senha normal da caixa (ou a de app, se a verificação em 2 passos estiver ativa).',
  ),
  preset('terra', 'Terra', 'Terra', 'imap.terra.com.br', ['terra.com.br'], 'Use a senha normal da caixa.'),
  preset('titan', 'Titan (HostGator, Hostinger e outros)', 'Titan', 'imap.titan.email', [], 'E-mail profissional Titan.'),
  preset('hostinger', 'Hostinger', 'Hostinger', 'imap.hostinger.com', [], 'E-mail da Hostinger.'),
  preset('godaddy', 'GoDaddy (Workspace Email)', 'GoDaddy', 'imap.secureserver.net', [], 'E-mail da GoDaddy (não Microsoft 365).'),
  {
    ...preset('custom', 'Outro servidor (cPanel, KingHost, servidor próprio…)', 'Outro', '', [], 'Qualquer servidor com IMAP sobre SSL/TLS.'),
    steps: [
      step(`No painel da hospedagem, procure "Configurar cliente de e-mail" ou "Configurações de IMAP". Anote o servidor de entrada IMAP (muitas vezes ${EXAMPLE_SERVER}) e a porta SSL (993).`),
      step('No Molvara: Contas → Outro servidor → servidor IMAP, porta 993, e-mail completo e a senha da caixa.'),
    ],
  },
];

export const PROVIDER_CHOICE_ORDER = [
  'zoho-eu',
  'gmail',
  'microsoft',
  'icloud',
  'yahoo',
  'zoho-pro-eu',
  'zoho',
  'locaweb',
  'uol',
  'terra',
  'titan',
  'hostinger',
  'godaddy',
  'custom',
] as const;

export const MICROSOFT_ADMIN_STEPS: readonly Step[] = [
  {
    text: 'Entre no Microsoft Entra com uma conta de administrador → Identidade → Aplicações → Registos de aplicações → Novo registo.',
    link: {
      label: 'Abrir Microsoft Entra',
      url: 'https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps/ApplicationsListBlade',
    },
  },
  step(`Nome: "Molvara Mail". Tipos de conta suportados: "Contas em qualquer diretório organizacional e contas Microsoft pessoais" (assim funciona para Microsoft 365 e ${MS_BRAND}).`),
  step('URI de redirecionamento: plataforma "Cliente público/nativo (móvel e ambiente de trabalho)" com o valor http://localhost → Registar.'),
  step('Em Autenticação, ligue "Permitir fluxos de cliente público" → Guardar.'),
  step('Em Permissões de API → Adicionar uma permissão → APIs que a minha organização utiliza → "Office 365 Exchange Online" → Permissões delegadas → IMAP.AccessAsUser.All. Para Microsoft 365, clique também em "Conceder consentimento de administrador".'),
  step('Copie o "ID da aplicação (cliente)" da página Descrição geral e cole-o abaixo, em "ID da aplicação Microsoft". Não é preciso segredo de cliente.'),
];

export const MICROSOFT_BRAND = MS_BRAND;

export const providerById = (id: string): Provider | undefined => PROVIDERS.find((p) => p.id === id);

// The guess of a service from the domain being typed: only a whole listed domain counts.
export function providerForAddress(text: string): Provider | undefined {
  const pieces = text.split('@');
  if (pieces.length < 2) return undefined;
  const domain = pieces[1].toLowerCase().trim();
  if (!domain) return undefined;
  return PROVIDERS.find((p) => p.domains.includes(domain));
}
